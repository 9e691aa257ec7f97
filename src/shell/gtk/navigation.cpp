// Which navigations a window's policy decides, and when.
//
// WebKit asks for the navigations of frames too and does not say which frame a navigation is for.
// So a web navigation starts here, whoever asked for it (a user's link or form inside an embed
// loads in its frame, as in a browser), and a top-level one is decided before its request in the
// web process (navigation.hpp): a refused one comes back here as the response of a local
// address that carries it, which is refused, the page staying where it is. Every top-level
// response is decided again as it arrives. Navigations to non-web addresses load no response to
// wait for and are decided when they start. Without the web-process extension (an incomplete
// install) a navigation the user asked for is decided when it starts, as the top-level page's.
// A frame's own loads (embeds from other sites, blank and srcdoc frames, documents the page makes
// itself) never reach the policy. A packed page has no frames (its policy allows none from
// elsewhere): every navigation of a local window is its own, decided before anything is requested.
// Windows with a navigation guard (navigation.hpp) decide the top-level navigations of the
// page and its same-origin frames earlier still, in the page.
#include "shell/gtk/navigation.hpp"

#include "desktop/config.hpp"
#include "desktop/platform.hpp"
#include "shell/callback_barrier.hpp"
#include "shell/gtk/resources.hpp"
#include "shell/gtk/script_world.hpp"

#include <memory>
#include <optional>
#include <string>
#include <system_error>

namespace desktop::gtk {

// The web-process extension's side in the shell (navigation.hpp).
namespace {

constexpr const char* permit_message = "quorvale-permit-top-level";
constexpr const char* library_name = "libquorvale_navigation_extension.so";

struct ExtensionRule {
  std::string folder;
  std::string allowed_origin;
};

void on_initialize(WebKitWebContext* context, ExtensionRule* rule) {
  webkit_web_context_set_web_extensions_directory(context, rule->folder.c_str());
  webkit_web_context_set_web_extensions_initialization_user_data(
      context, g_variant_new("(ss)", rule->allowed_origin.c_str(), refused_navigation_prefix().c_str()));
}

struct Permit {
  GtkShell* shell;
  std::string label;
  std::string uri;
};

void on_permitted(GObject* view, GAsyncResult* result, gpointer data) {
  std::unique_ptr<Permit> permit(static_cast<Permit*>(data));
  GError* error = nullptr;
  WebKitUserMessage* reply = webkit_web_view_send_message_to_page_finish(WEBKIT_WEB_VIEW(view), result, &error);
  if (!reply) {
    g_debug("window %s: %s not loaded, its web process did not answer: %s", permit->label.c_str(),
            permit->uri.c_str(), error->message);
    g_error_free(error);
    return;
  }
  g_object_unref(reply);
  guarded("permitted load", [&] {
    if (ShellWindow* window = permit->shell->find(permit->label); window && window->view == WEBKIT_WEB_VIEW(view))
      webkit_web_view_load_uri(window->view, permit->uri.c_str());
  });
}

} // namespace

std::optional<std::filesystem::path> find_navigation_extension() {
  const auto executable = platform::executable_path();
  if (!executable) return std::nullopt;
  const std::filesystem::path folder = executable->parent_path();
  for (const auto& candidate : {folder / QUORVALE_WEB_EXTENSIONS_FROM_EXECUTABLE, folder / "web-extensions"}) {
    std::error_code error;
    if (std::filesystem::is_regular_file(candidate / library_name, error))
      return std::filesystem::weakly_canonical(candidate, error);
  }
  return std::nullopt;
}

void use_navigation_extension(WebKitWebContext* context, const std::filesystem::path& folder,
                              const std::string& allowed_origin) {
  // WebKit's sandbox shows the web processes only the system's folders and those it is given.
  webkit_web_context_add_path_to_sandbox(context, folder.c_str(), TRUE);
  auto* rule = new ExtensionRule{folder.string(), allowed_origin};
  g_signal_connect_data(context, "initialize-web-extensions", G_CALLBACK(on_initialize), rule,
                        [](gpointer data, GClosure*) { delete static_cast<ExtensionRule*>(data); },
                        GConnectFlags{});
}

std::string refused_navigation_prefix() { return local_page_url("refused-navigation") + "?to="; }

std::optional<std::string> refused_navigation(const std::string& uri) {
  const std::string prefix = refused_navigation_prefix();
  if (uri.compare(0, prefix.size(), prefix) != 0) return std::nullopt;
  char* refused = g_uri_unescape_string(uri.c_str() + prefix.size(), nullptr);
  if (!refused) return std::nullopt;
  std::string text = refused;
  g_free(refused);
  return text;
}

void load_permitted(ShellWindow& window, const std::string& uri) {
  auto* permit = new Permit{window.shell, window.label, uri};
  webkit_web_view_send_message_to_page(window.view, webkit_user_message_new(permit_message, g_variant_new_string(uri.c_str())),
                                       nullptr, on_permitted, permit);
}

// The guard (navigation.hpp).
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
  if (window.shell->decide_navigation(window, uri, user ? NavigationSource::user : NavigationSource::top_level)) {
    // Allowed after all (the guard stops every other origin): loaded as the window's own request.
    g_debug("window %s: navigation allowed: %s", window.label.c_str(), uri.c_str());
    webkit_web_view_load_uri(window.view, uri.c_str());
    return;
  }
  g_debug("window %s: %s refused: %s (stopped in the page)", window.label.c_str(),
          user ? "navigation" : "top-level load", uri.c_str());
}

void on_stopped_navigation(WebKitUserContentManager*, WebKitJavascriptResult* result, ShellWindow* window) {
  guarded("stopped navigation",
          [&] { decide_stopped(webkit_javascript_result_get_js_value(result), *window); });
}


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
  if (window.shell->decide_navigation(window, uri, NavigationSource::top_level)) return std::nullopt;
  g_debug("window %s: top-level load refused: %s (a redirect, not followed)", window.label.c_str(), uri.c_str());
  webkit_policy_decision_ignore(decision);
  return TRUE;
}

// The policy (at the top of this file).

enum class Scheme { web, page_made, other };

Scheme scheme_of(const std::string& uri) {
  // Lower case, and owned by GLib.
  const char* scheme = g_uri_peek_scheme(uri.c_str());
  const std::string name = scheme ? scheme : "";
  if (name == "http" || name == "https") return Scheme::web;
  // Documents a page makes for its frames, or downloads it offers: their origin is the page's.
  if (name == "about" || name == "blob" || name == "data") return Scheme::page_made;
  return Scheme::other;
}

// A link or form the user clicked or sent. A form a script sends (as payment frames do) or a frame
// created during a click is no user action of its own.
bool is_user_action(WebKitNavigationAction* action) {
  switch (webkit_navigation_action_get_navigation_type(action)) {
  case WEBKIT_NAVIGATION_TYPE_LINK_CLICKED:
  case WEBKIT_NAVIGATION_TYPE_FORM_SUBMITTED:
  case WEBKIT_NAVIGATION_TYPE_FORM_RESUBMITTED:
    return webkit_navigation_action_is_user_gesture(action);
  default:
    return false;
  }
}

// The shell base decides (the window's policy, except for the shell's own error page) and reports
// a refusal.
bool allowed(ShellWindow& window, const std::string& uri, NavigationSource source) {
  return window.shell->decide_navigation(window, uri, source);
}

gboolean refuse(WebKitPolicyDecision* decision, const ShellWindow& window, const char* what, const std::string& uri) {
  g_debug("window %s: %s refused: %s", window.label.c_str(), what, uri.c_str());
  webkit_policy_decision_ignore(decision);
  return TRUE;
}

gboolean decide_navigation(WebKitPolicyDecision* decision, ShellWindow& window) {
  auto* action =
      webkit_navigation_policy_decision_get_navigation_action(WEBKIT_NAVIGATION_POLICY_DECISION(decision));
  const char* raw = webkit_uri_request_get_uri(webkit_navigation_action_get_request(action));
  const std::string uri = raw ? raw : "";
  if (const auto redirect = decide_top_level_redirect(decision, action, window)) return *redirect;
  const Scheme scheme = scheme_of(uri);
  const bool user = is_user_action(action);
  const bool decided_later = !user || window.shell->top_level_decided_in_web_process();
  if (!window.local && (scheme == Scheme::page_made || (scheme == Scheme::web && decided_later))) {
    webkit_policy_decision_use(decision);
    return TRUE;
  }
  // Non-web addresses load no response to wait for: they are decided here, and without a user's
  // action they may come from any frame.
  const bool by_user = user || webkit_navigation_action_is_user_gesture(action);
  const auto source = scheme == Scheme::web ? (user ? NavigationSource::user : NavigationSource::top_level)
                                            : (by_user ? NavigationSource::user : NavigationSource::unknown);
  if (!allowed(window, uri, source)) return refuse(decision, window, "navigation", uri);
  webkit_policy_decision_use(decision);
  return TRUE;
}

gboolean decide_response(WebKitPolicyDecision* decision, ShellWindow& window) {
  auto* response_decision = WEBKIT_RESPONSE_POLICY_DECISION(decision);
  if (!webkit_response_policy_decision_is_main_frame_main_resource(response_decision)) return FALSE;
  const char* raw = webkit_uri_response_get_uri(webkit_response_policy_decision_get_response(response_decision));
  const std::string uri = raw ? raw : "";
  if (const auto refused = refused_navigation(uri)) {
    // Stopped before its request in the web process: the page stays. An address the window's rule
    // allows after all (the rules differ) is loaded as the window's own.
    webkit_policy_decision_ignore(decision);
    if (!allowed(window, *refused, NavigationSource::top_level)) {
      g_debug("window %s: top-level load refused: %s (stopped in the web process)", window.label.c_str(),
              refused->c_str());
    } else {
      load_permitted(window, *refused);
    }
    return TRUE;
  }
  if (!allowed(window, uri, NavigationSource::top_level)) return refuse(decision, window, "top-level load", uri);
  // WebKit's own choice between showing the page and downloading it.
  return FALSE;
}

gboolean decide_policy(WebKitPolicyDecision* decision, WebKitPolicyDecisionType type, ShellWindow* window) {
  switch (type) {
  case WEBKIT_POLICY_DECISION_TYPE_NAVIGATION_ACTION:
    return decide_navigation(decision, *window);
  case WEBKIT_POLICY_DECISION_TYPE_RESPONSE:
    return decide_response(decision, *window);
  case WEBKIT_POLICY_DECISION_TYPE_NEW_WINDOW_ACTION: {
    auto* action =
        webkit_navigation_policy_decision_get_navigation_action(WEBKIT_NAVIGATION_POLICY_DECISION(decision));
    const char* raw = webkit_uri_request_get_uri(webkit_navigation_action_get_request(action));
    const std::string uri = raw ? raw : "";
    window->shell->refuse_new_window(*window, uri);
    return refuse(decision, *window, "new window", uri);
  }
  }
  return FALSE;
}

gboolean on_decide_policy(WebKitWebView*, WebKitPolicyDecision* decision, WebKitPolicyDecisionType type,
                          ShellWindow* window) {
  const auto answer = guarded("navigation decision", std::optional<gboolean>(),
                              [&] { return std::optional<gboolean>(decide_policy(decision, type, window)); });
  if (answer) return *answer;
  // A decision that failed refuses the navigation.
  webkit_policy_decision_ignore(decision);
  return TRUE;
}

std::string request_uri(WebKitNavigationAction* action) {
  const char* uri = webkit_uri_request_get_uri(webkit_navigation_action_get_request(action));
  return uri ? uri : "";
}

GtkWidget* on_create(WebKitWebView*, WebKitNavigationAction* action, ShellWindow* window) {
  guarded("new window request", [&] {
    const std::string uri = request_uri(action);
    g_debug("window %s: new window refused: %s", window->label.c_str(), uri.c_str());
    window->shell->refuse_new_window(*window, uri);
  });
  return nullptr;
}

} // namespace

void connect_navigation(ShellWindow& window) {
  g_signal_connect(window.view, "decide-policy", G_CALLBACK(on_decide_policy), &window);
  g_signal_connect(window.view, "create", G_CALLBACK(on_create), &window);
  if (!window.local && window.handlers.navigation) install_navigation_guard(window);
}

} // namespace desktop::gtk
