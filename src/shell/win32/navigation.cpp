#include "shell/win32/navigation.hpp"

#include "shell/common/navigation.hpp"
#include "shell/win32/event_support.hpp"
#include "shell/win32/page_scheme.hpp"

#include <string>

namespace desktop::win32 {

namespace {

Status on_navigation_starting(ShellWindow& window) {
  return on_event(window, window.view.get(), &ICoreWebView2::add_NavigationStarting,
                  [](ShellWindow& target, ICoreWebView2NavigationStartingEventArgs* args) {
                    LPWSTR uri = nullptr;
                    args->get_Uri(&uri);
                    BOOL user_initiated = FALSE;
                    args->get_IsUserInitiated(&user_initiated);
                    // Raised for top-level navigations only; frames have events of their own. What
                    // the user did not start is the page's own.
                    const auto source =
                        user_initiated != FALSE ? NavigationSource::user : NavigationSource::top_level;
                    const std::string address = take_string(uri);
                    if (allow_navigation(target.handlers, target.navigation, error_page_address(), address, source))
                      return;
                    args->put_Cancel(TRUE);
                    target.shell->report({"navigation-refused", target.label, address});
                  });
}

// Handled without a new web view: nothing opens, in the client or anywhere else, also for a window
// that is going.
void refuse_new_window(ICoreWebView2NewWindowRequestedEventArgs* args) { args->put_Handled(TRUE); }

Status on_new_window(ShellWindow& window) {
  return on_event(
      window, window.view.get(), &ICoreWebView2::add_NewWindowRequested,
      [](ShellWindow& target, ICoreWebView2NewWindowRequestedEventArgs* args) {
        refuse_new_window(args);
        LPWSTR uri = nullptr;
        args->get_Uri(&uri);
        const std::string address = take_string(uri);
        target.shell->report({"new-window-refused", target.label, address});
        if (target.handlers.new_window) target.handlers.new_window(address);
      },
      refuse_new_window);
}

} // namespace

Status connect_navigation(ShellWindow& window) {
  if (auto connected = on_navigation_starting(window); !connected) return connected;
  return on_new_window(window);
}

} // namespace desktop::win32
