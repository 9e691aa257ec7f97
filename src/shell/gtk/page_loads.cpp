// A window's page loads, reported to its handlers, and the shell's own page for a service page
// that cannot be shown, under its local address.
#include "shell/gtk/page_loads.hpp"

#include "desktop/config.hpp"
#include "desktop/startup_trace.hpp"
#include "shell/callback_barrier.hpp"
#include "shell/common/error_page.hpp"
#include "shell/gtk/resources.hpp"

namespace desktop::gtk {

std::string error_page_address() { return local_page_url("load-error"); }

void show_error_page(ShellWindow& window, std::string_view failing_url, ErrorPageCause cause) {
  window.shell->watch_system_events();
  window.error_page_retry = std::string(failing_url);
  window.error_page_cause = cause;
  const auto next_attempt = window.handlers.error_page
                                ? window.handlers.error_page({cause, window.error_page_retry})
                                : std::nullopt;
  const std::string page = load_error_page(resources::load_error, window.language, window.error_page_retry,
                                           next_attempt, resources::error_countdown);
  window.navigation.error_page_pending = true;
  webkit_web_view_load_alternate_html(window.view, page.c_str(), error_page_address().c_str(), nullptr);
}

namespace {

void load_changed(WebKitWebView* view, WebKitLoadEvent event, ShellWindow* window) {
  if (event != WEBKIT_LOAD_STARTED && event != WEBKIT_LOAD_FINISHED) return;
  const char* raw = webkit_web_view_get_uri(view);
  const std::string uri = raw ? raw : "";
  if (event == WEBKIT_LOAD_FINISHED) {
    window->navigation.error_page_pending = false;
    // A failed load reports its end right after the failure: that is no page of anyone's.
    if (window->load_failed) {
      window->load_failed = false;
      g_debug("window %s: load failed %s", window->label.c_str(), uri.c_str());
      return;
    }
  }
  g_debug("window %s: load %s %s", window->label.c_str(), event == WEBKIT_LOAD_STARTED ? "started" : "finished",
          uri.c_str());
  startup_trace(window->label + " page: first load " + (event == WEBKIT_LOAD_STARTED ? "started" : "finished"));
  if (window->handlers.page_load)
    window->handlers.page_load(event == WEBKIT_LOAD_STARTED ? LoadEvent::started : LoadEvent::finished, uri);
}

void on_load_changed(WebKitWebView* view, WebKitLoadEvent event, ShellWindow* window) {
  guarded("page load report", [&] { load_changed(view, event, window); });
}

gboolean handle_load_failure(const char* failing_uri, GError* error, ShellWindow* window) {
  window->load_failed = true;
  const std::string failed = failing_uri ? failing_uri : "";
  // Refused and interrupted loads leave the page as it was.
  if (g_error_matches(error, WEBKIT_NETWORK_ERROR, WEBKIT_NETWORK_ERROR_CANCELLED) ||
      g_error_matches(error, WEBKIT_POLICY_ERROR, WEBKIT_POLICY_ERROR_FRAME_LOAD_INTERRUPTED_BY_POLICY_CHANGE) ||
      window->local)
    return FALSE;
  g_debug("window %s: showing the error page for %s: %s", window->label.c_str(), failed.c_str(),
          error ? error->message : "");
  show_error_page(*window, failed, ErrorPageCause::unreachable);
  return TRUE;
}

gboolean on_load_failed(WebKitWebView*, WebKitLoadEvent, const char* failing_uri, GError* error,
                        ShellWindow* window) {
  // Without an answer WebKit shows its own error page.
  return guarded("failed load", FALSE, [&] { return handle_load_failure(failing_uri, error, window); });
}

} // namespace

void connect_page_loads(ShellWindow& window) {
  g_signal_connect(window.view, "load-changed", G_CALLBACK(on_load_changed), &window);
  g_signal_connect(window.view, "load-failed", G_CALLBACK(on_load_failed), &window);
}

} // namespace desktop::gtk
