// What the Windows shell does with a window's navigations and finished loads: the window's
// navigation policy decides, except for the shell's own error page.
// No Windows header here: this is tested on every platform.
#pragma once

#include "desktop/shell.hpp"

#include <string>
#include <string_view>

namespace desktop::win32 {

// Where the shell shows its error page: an address on the local origin that only the window
// waiting for its error page answers (see error_page_response).
std::string error_page_address();

struct NavigationState {
  bool error_page_pending = false; // the shell is showing its error page for a failed load
};

// A top-level navigation the web view asks about: true lets it go on.
bool allow_navigation(const WindowHandlers& handlers, NavigationState& state, std::string_view uri,
                      bool user_initiated);

struct CompletedLoad {
  bool report_finished = false; // hand the end of the load to the window's page-load handler
  bool show_error_page = false; // replace the failed page with the shell's error page
};

// The end of a top-level navigation. A load that failed (not one that was cancelled or refused)
// shows the error page in windows on external addresses; local windows keep what they had.
CompletedLoad completed_load(NavigationState& state, bool success, bool cancelled, bool local_window);

} // namespace desktop::win32
