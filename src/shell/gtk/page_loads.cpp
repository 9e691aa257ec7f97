// A window's page loads, turned into the shell base's load calls, and the error page loaded into
// the view under its local address.
#include "shell/gtk/page_loads.hpp"

#include "desktop/startup_trace.hpp"
#include "shell/callback_barrier.hpp"

#include <string>

namespace desktop::gtk {

namespace {

void load_changed(WebKitWebView* view, WebKitLoadEvent event, ShellWindow* window) {
  if (event != WEBKIT_LOAD_STARTED && event != WEBKIT_LOAD_FINISHED) return;
  const char* raw = webkit_web_view_get_uri(view);
  const std::string uri = raw ? raw : "";
  g_debug("window %s: load %s %s", window->label.c_str(), event == WEBKIT_LOAD_STARTED ? "started" : "finished",
          uri.c_str());
  startup_trace(window->label + " page: first load " + (event == WEBKIT_LOAD_STARTED ? "started" : "finished"));
  // WebKit reports the end of a failed load once more after its failure; the base takes that as
  // no page of anyone's.
  if (event == WEBKIT_LOAD_STARTED) window->shell->load_started(*window, uri);
  else window->shell->load_ended(*window, true, false, uri);
}

void on_load_changed(WebKitWebView* view, WebKitLoadEvent event, ShellWindow* window) {
  guarded("page load report", [&] { load_changed(view, event, window); });
}

gboolean handle_load_failure(const char* failing_uri, GError* error, ShellWindow* window) {
  const std::string failed = failing_uri ? failing_uri : "";
  // Refused and interrupted loads leave the page as it was.
  const bool cancelled =
      g_error_matches(error, WEBKIT_NETWORK_ERROR, WEBKIT_NETWORK_ERROR_CANCELLED) ||
      g_error_matches(error, WEBKIT_POLICY_ERROR, WEBKIT_POLICY_ERROR_FRAME_LOAD_INTERRUPTED_BY_POLICY_CHANGE);
  g_debug("window %s: load failed %s: %s", window->label.c_str(), failed.c_str(), error ? error->message : "");
  return window->shell->load_ended(*window, false, cancelled, failed) ? TRUE : FALSE;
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

void GtkShell::load_error_page(ShellWindow& window, std::string html, const std::string& address) {
  webkit_web_view_load_alternate_html(window.view, html.c_str(), address.c_str(), nullptr);
}

} // namespace desktop::gtk
