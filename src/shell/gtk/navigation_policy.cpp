// Which navigations a window's policy decides, and when.
//
// WebKit asks for the navigations of frames too and does not say which frame a navigation is for.
// So a web navigation starts here, whoever asked for it (a user's link or form inside an embed
// loads in its frame, as in a browser), and a top-level one is decided before its request in the
// web process (navigation_extension.hpp): a refused one comes back here as the response of a local
// address that carries it, which is refused, the page staying where it is. Every top-level
// response is decided again as it arrives. Navigations to non-web addresses load no response to
// wait for and are decided when they start. Without the web-process extension (an incomplete
// install) a navigation the user asked for is decided when it starts, as the top-level page's.
// A frame's own loads (embeds from other sites, blank and srcdoc frames, documents the page makes
// itself) never reach the policy. A packed page has no frames (its policy allows none from
// elsewhere): every navigation of a local window is its own, decided before anything is requested.
// Windows with a navigation guard (navigation_guard.hpp) decide the top-level navigations of the
// page and its same-origin frames earlier still, in the page.
#include "shell/gtk/navigation_policy.hpp"

#include "shell/callback_barrier.hpp"
#include "shell/gtk/error_page.hpp"
#include "shell/gtk/navigation_extension.hpp"
#include "shell/gtk/navigation_guard.hpp"

#include <optional>

#include <string>

namespace desktop::gtk {

namespace {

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

// The policy decides, except for the shell's own error page.
bool allowed(const ShellWindow& window, const std::string& uri, NavigationSource source) {
  return allow_navigation(window.handlers, window.navigation, error_page_address(), uri, source);
}

gboolean refuse(WebKitPolicyDecision* decision, const ShellWindow& window, const char* what, const std::string& uri) {
  g_debug("window %s: %s refused: %s", window.label.c_str(), what, uri.c_str());
  window.shell->report({"navigation-refused", window.label, uri});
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
      window.shell->report({"navigation-refused", window.label, *refused});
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
    // The client never opens a second in-app window; the window's policy may send it elsewhere.
    if (window->handlers.new_window) window->handlers.new_window(uri);
    return refuse(decision, *window, "new window", uri);
  }
  }
  return FALSE;
}

} // namespace

gboolean on_decide_policy(WebKitWebView*, WebKitPolicyDecision* decision, WebKitPolicyDecisionType type,
                          ShellWindow* window) {
  const auto answer = guarded("navigation decision", std::optional<gboolean>(),
                              [&] { return std::optional<gboolean>(decide_policy(decision, type, window)); });
  if (answer) return *answer;
  // A decision that failed refuses the navigation.
  webkit_policy_decision_ignore(decision);
  return TRUE;
}

} // namespace desktop::gtk
