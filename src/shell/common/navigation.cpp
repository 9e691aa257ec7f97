#include "shell/common/navigation.hpp"

#include <utility>

namespace desktop {

bool allow_navigation(const WindowHandlers& handlers, const NavigationState& state, std::string_view error_page,
                      std::string_view uri, NavigationSource source) {
  // The shell's own error page is no navigation of the page's.
  if (state.error_page_pending && uri == error_page) return true;
  if (!handlers.navigation) return true;
  return handlers.navigation(Navigation{uri, source});
}

CompletedLoad completed_load(NavigationState& state, bool success, bool cancelled, bool local_window) {
  if (success && std::exchange(state.failed, false)) return {};
  if (!success) state.failed = true;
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

void loading_started(NavigationState& state) { state.failed = false; }

} // namespace desktop
