#include "shell/win32/navigation.hpp"

#include "shell/win32/event_support.hpp"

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
                    if (!target.shell->decide_navigation(target, take_string(uri), source)) args->put_Cancel(TRUE);
                  });
}

// Handled without a new web view: nothing opens, in the client or anywhere else, also for a window
// that is going.
void opens_nowhere(ICoreWebView2NewWindowRequestedEventArgs* args) { args->put_Handled(TRUE); }

Status on_new_window(ShellWindow& window) {
  return on_event(
      window, window.view.get(), &ICoreWebView2::add_NewWindowRequested,
      [](ShellWindow& target, ICoreWebView2NewWindowRequestedEventArgs* args) {
        opens_nowhere(args);
        LPWSTR uri = nullptr;
        args->get_Uri(&uri);
        target.shell->refuse_new_window(target, take_string(uri));
      },
      opens_nowhere);
}

} // namespace

Status connect_navigation(ShellWindow& window) {
  if (auto connected = on_navigation_starting(window); !connected) return connected;
  return on_new_window(window);
}

} // namespace desktop::win32
