#include "shell/win32/page_loads.hpp"

#include "shell/win32/event_support.hpp"

namespace desktop::win32 {

namespace {

// A navigation the server answered, whatever its status (a page of the service's own saying "not
// found" or "sign in again" is shown as sent): the web view reports an answer with a 4xx status as
// unsuccessful too. Only a runtime with the version 2 arguments can tell; without them every
// unsuccessful navigation counts as unanswered.
bool answered(ICoreWebView2NavigationCompletedEventArgs* args) {
  ComPtr<ICoreWebView2NavigationCompletedEventArgs2> with_status;
  if (FAILED(args->QueryInterface(IID_ICoreWebView2NavigationCompletedEventArgs2,
                                  reinterpret_cast<void**>(with_status.put()))) ||
      !with_status)
    return false;
  int status = 0;
  if (FAILED(with_status->get_HttpStatusCode(&status))) return false;
  return status >= 100;
}

} // namespace

Status connect_page_loads(ShellWindow& window) {
  auto started = on_event(window, window.view.get(), &ICoreWebView2::add_ContentLoading,
                          [](ShellWindow& target, ICoreWebView2ContentLoadingEventArgs*) {
                            target.shown_address = source_of(target.view.get());
                            target.shell->load_started(target, target.shown_address);
                          });
  if (!started) return started;
  return on_event(window, window.view.get(), &ICoreWebView2::add_NavigationCompleted,
                  [](ShellWindow& target, ICoreWebView2NavigationCompletedEventArgs* args) {
                    BOOL success = FALSE;
                    args->get_IsSuccess(&success);
                    COREWEBVIEW2_WEB_ERROR_STATUS status = COREWEBVIEW2_WEB_ERROR_STATUS_UNKNOWN;
                    args->get_WebErrorStatus(&status);
                    // Refused navigations end as cancelled, and a navigation that became a download
                    // ends as aborted: neither is a page that failed to load.
                    const bool cancelled = status == COREWEBVIEW2_WEB_ERROR_STATUS_OPERATION_CANCELED ||
                                           status == COREWEBVIEW2_WEB_ERROR_STATUS_CONNECTION_ABORTED;
                    const std::string address = source_of(target.view.get());
                    // A page the server answered is shown as sent: what shows the error page had no
                    // answer.
                    const bool loaded = success != FALSE || (!cancelled && answered(args));
                    target.shell->load_ended(target, loaded, cancelled, address);
                  });
}

} // namespace desktop::win32
