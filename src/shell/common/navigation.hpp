// What a shell does with a window's top-level navigations and finished loads: the window's
// navigation policy decides (the core gives one to every window), except for the shell's own error
// page, and a failed load of a page on an external address shows that error page.
#pragma once

#include "desktop/shell.hpp"

#include <string_view>

namespace desktop {

struct NavigationState {
  bool error_page_pending = false; // the shell is loading its error page for a failed load
  bool failed = false;             // the load in progress has failed (and its end been dealt with)
};

// A top-level navigation the web view asks about, to `uri`: true lets it go on. `error_page` is the
// address the shell shows its error page under; the page goes through while the shell loads it.
bool allow_navigation(const WindowHandlers& handlers, const NavigationState& state, std::string_view error_page,
                      std::string_view uri, NavigationSource source);

struct CompletedLoad {
  bool report_finished = false; // hand the end of the load to the window's page-load handler
  bool show_error_page = false; // replace the failed page with the shell's error page
};

// The end of a top-level navigation. A load that failed (not one that was cancelled or refused)
// shows the error page in windows on external addresses; local windows keep what they had. A
// toolkit that reports a failed load's end again after its failure (WebKitGTK) has that second
// report taken as no page of anyone's (it carries the failed address).
CompletedLoad completed_load(NavigationState& state, bool success, bool cancelled, bool local_window);
// A top-level load has started.
void loading_started(NavigationState& state);

} // namespace desktop
