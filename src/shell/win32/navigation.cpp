#include "shell/win32/navigation.hpp"

#include "shell/win32/local_origin.hpp"

namespace desktop::win32 {

std::string error_page_address() { return local_page_address("load-error"); }

bool allow_navigation(const WindowHandlers& handlers, NavigationState& state, std::string_view uri,
                      bool user_initiated) {
  // The shell's own error page is no navigation of the page's.
  if (state.error_page_pending && uri == error_page_address()) return true;
  if (!handlers.navigation) return true;
  // The web view asks for top-level navigations only: what the user did not start is the page's own.
  return handlers.navigation(Navigation{uri, user_initiated ? NavigationSource::user : NavigationSource::top_level});
}

CompletedLoad completed_load(NavigationState& state, bool success, bool cancelled, bool local_window) {
  if (state.error_page_pending) {
    // The error page itself has loaded: that is no page of anyone's.
    state.error_page_pending = false;
    return {};
  }
  if (success) return {.report_finished = true};
  if (cancelled || local_window) return {};
  state.error_page_pending = true;
  return {.show_error_page = true};
}

} // namespace desktop::win32
