#include "shell/gtk/navigation_guard.hpp"

#include "shell/callback_barrier.hpp"
#include "shell/gtk/resources.hpp"
#include "shell/gtk/script_world.hpp"

#include <string>

#undef G_LOG_DOMAIN
#define G_LOG_DOMAIN "Quorvale"

namespace desktop::gtk {

namespace {

constexpr const char* handler_name = "quorvaleNavigation";
constexpr const char* guard_world = "quorvale-navigation";
constexpr const char* navigation_api = "NavigationAPI";

// The Navigation API is a feature WebKit lists but keeps off by default. False when this WebKit
// does not list it.
bool enable_navigation_api(WebKitSettings* settings) {
  WebKitFeatureList* features = webkit_settings_get_all_features();
  bool found = false;
  for (gsize i = 0; i < webkit_feature_list_get_length(features) && !found; ++i) {
    WebKitFeature* feature = webkit_feature_list_get(features, i);
    if (g_strcmp0(webkit_feature_get_identifier(feature), navigation_api) != 0) continue;
    webkit_settings_set_feature_enabled(settings, feature, TRUE);
    found = true;
  }
  webkit_feature_list_unref(features);
  return found;
}

std::string string_property(JSCValue* object, const char* name) {
  JSCValue* value = jsc_value_object_get_property(object, name);
  std::string text;
  if (jsc_value_is_string(value)) {
    char* raw = jsc_value_to_string(value);
    text = raw;
    g_free(raw);
  }
  g_object_unref(value);
  return text;
}

bool boolean_property(JSCValue* object, const char* name) {
  JSCValue* value = jsc_value_object_get_property(object, name);
  const bool set = jsc_value_is_boolean(value) && jsc_value_to_boolean(value);
  g_object_unref(value);
  return set;
}

// A navigation the guard stopped in the page: no request has been made for it.
void decide_stopped(JSCValue* message, ShellWindow& window) {
  // Only the guard posts here, always with an object that names the destination.
  if (!jsc_value_is_object(message) || !window.handlers.navigation) return;
  const std::string uri = string_property(message, "url");
  if (uri.empty()) return;
  const bool user = boolean_property(message, "userInitiated");
  if (window.handlers.navigation(Navigation{uri, user ? NavigationSource::user : NavigationSource::top_level})) {
    // Allowed after all (the guard stops every other origin): loaded as the window's own request.
    g_debug("window %s: navigation allowed: %s", window.label.c_str(), uri.c_str());
    webkit_web_view_load_uri(window.view, uri.c_str());
    return;
  }
  g_debug("window %s: %s refused: %s (stopped in the page)", window.label.c_str(),
          user ? "navigation" : "top-level load", uri.c_str());
  window.shell->report({"navigation-refused", window.label, uri});
}

void on_stopped_navigation(WebKitUserContentManager*, WebKitJavascriptResult* result, ShellWindow* window) {
  guarded("stopped navigation",
          [&] { decide_stopped(webkit_javascript_result_get_js_value(result), *window); });
}

} // namespace

void install_navigation_guard(ShellWindow& window) {
  if (!enable_navigation_api(webkit_web_view_get_settings(window.view))) {
    g_debug("window %s: WebKit has no Navigation API: top-level loads are decided at their response",
            window.label.c_str());
    return;
  }
  // In the guard's world only: the page's own scripts, and its frames, cannot post to it.
  add_world_script(window, resources::navigation_guard, WEBKIT_USER_CONTENT_INJECT_TOP_FRAME, guard_world,
                   handler_name, G_CALLBACK(on_stopped_navigation));
}

std::optional<gboolean> decide_top_level_redirect(WebKitPolicyDecision* decision, WebKitNavigationAction* action,
                                                  ShellWindow& window) {
  if (!window.handlers.navigation || !webkit_navigation_action_is_redirect(action)) return std::nullopt;
  // WebKit gives the top-level load's redirect address to the web view before it asks about the
  // redirect; a frame's redirect leaves the view's address as it was.
  const char* raw = webkit_uri_request_get_uri(webkit_navigation_action_get_request(action));
  const char* shown = webkit_web_view_get_uri(window.view);
  if (!raw || !shown || g_strcmp0(raw, shown) != 0) return std::nullopt;
  const std::string uri = raw;
  if (window.handlers.navigation(Navigation{uri, NavigationSource::top_level})) return std::nullopt;
  g_debug("window %s: top-level load refused: %s (a redirect, not followed)", window.label.c_str(), uri.c_str());
  window.shell->report({"navigation-refused", window.label, uri});
  webkit_policy_decision_ignore(decision);
  return TRUE;
}

} // namespace desktop::gtk
