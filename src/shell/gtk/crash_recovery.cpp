// A web process that crashes, runs out of memory or is ended leaves its web view blank; the window
// is brought back here.
#include "shell/gtk/crash_recovery.hpp"

#include "shell/callback_barrier.hpp"
#include "shell/gtk/error_page.hpp"

#include <string>

namespace desktop::gtk {

namespace {

const char* reason_text(WebKitWebProcessTerminationReason reason) {
  switch (reason) {
  case WEBKIT_WEB_PROCESS_CRASHED: return "crashed";
  case WEBKIT_WEB_PROCESS_EXCEEDED_MEMORY_LIMIT: return "exceeded its memory limit";
  case WEBKIT_WEB_PROCESS_TERMINATED_BY_API: return "was ended";
  }
  return "ended";
}

void recover(WebKitWebView* view, WebKitWebProcessTerminationReason reason, ShellWindow& window) {
  const auto now = std::chrono::steady_clock::now();
  const bool repeated = window.last_web_process_end && now - *window.last_web_process_end < repeated_crash_interval;
  window.last_web_process_end = now;
  const char* raw = webkit_web_view_get_uri(view);
  const std::string uri = raw ? raw : "";
  // The error page itself holds the address it offers; loaded again it would be the service's page.
  if (!window.local && uri == error_page_address()) {
    show_error_page(window, window.error_page_retry);
    return;
  }
  if (window.local || !repeated) {
    g_debug("window %s: web process %s; reloading %s", window.label.c_str(), reason_text(reason), uri.c_str());
    webkit_web_view_reload(view);
    return;
  }
  g_debug("window %s: web process %s again; showing the error page", window.label.c_str(), reason_text(reason));
  show_error_page(window, uri);
}

void on_web_process_terminated(WebKitWebView* view, WebKitWebProcessTerminationReason reason, ShellWindow* window) {
  guarded("recovery from an ended web process", [&] { recover(view, reason, *window); });
}

} // namespace

void connect_crash_recovery(ShellWindow& window) {
  g_signal_connect(window.view, "web-process-terminated", G_CALLBACK(on_web_process_terminated), &window);
}

} // namespace desktop::gtk
