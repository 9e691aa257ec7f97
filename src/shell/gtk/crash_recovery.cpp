// A web process that crashes, runs out of memory or is ended leaves its web view blank; the window
// is brought back as the core's recovery rule says.
#include "shell/gtk/crash_recovery.hpp"

#include "shell/callback_barrier.hpp"

#include <iostream>
#include <string>
#include <utility>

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
  // The shell ended the process to load the page in a new one (responsiveness.cpp): it is loading.
  if (reason == WEBKIT_WEB_PROCESS_TERMINATED_BY_API && std::exchange(window.replacing_web_process, false)) return;
  const char* raw = webkit_web_view_get_uri(view);
  const std::string uri = raw ? raw : "";
  const bool on_error_page = !window.local && uri == window.shell->error_page_address();
  const Recovery recovery =
      recover_from_crash(window.crashes, std::chrono::steady_clock::now(), window.local, uri,
                         on_error_page ? std::optional<std::string_view>(window.error_page_retry) : std::nullopt);
  if (recovery.action == Recovery::Action::reload) {
    g_debug("window %s: web process %s; reloading %s", window.label.c_str(), reason_text(reason), uri.c_str());
    webkit_web_view_reload(view);
    return;
  }
  if (recovery.action == Recovery::Action::leave) {
    std::cerr << crash_loop_notice(window.label) << std::endl;
    return;
  }
  if (!on_error_page)
    g_debug("window %s: web process %s again; showing the error page", window.label.c_str(), reason_text(reason));
  // After a crash loop the page is not tried again by itself: it would only bring the loop back.
  window.shell->show_error_page(window, recovery.retry_address,
                                recovery.repeated ? ErrorPageCause::repeated_crash : window.error_page_cause);
}

void on_web_process_terminated(WebKitWebView* view, WebKitWebProcessTerminationReason reason, ShellWindow* window) {
  guarded("recovery from an ended web process", [&] { recover(view, reason, *window); });
}

} // namespace

void connect_crash_recovery(ShellWindow& window) {
  g_signal_connect(window.view, "web-process-terminated", G_CALLBACK(on_web_process_terminated), &window);
}

} // namespace desktop::gtk
