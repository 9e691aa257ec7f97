// Deciding a top-level navigation of a web application's window before its request is sent.
//
// WebKit asks the window about the navigations of every frame without saying which frame a
// navigation is for, so the navigation policy decides most top-level loads when their response
// arrives, after the request has gone out (a one-time link used up, the window's cookies sent to
// another site). Two ways decide them earlier:
// - the guard, a script in the shell's own script world of the top-level page, sees the page's own
//   navigations through the Navigation API (links, forms, scripts, refreshes, frames of the page's
//   origin that navigate the top), stops those that leave the page's origin and hands them to the
//   window's navigation handler here;
// - a server redirect of the top-level load is asked about with the redirect's address already the
//   web view's: it is decided before the redirect is followed.
// What neither sees (a frame of another origin that navigates the top-level page) is refused before
// its request in the web process (navigation_extension.hpp), and every top-level response is
// decided again as it arrives.
#pragma once

#include "shell/gtk/gtk_shell.hpp"

#include <optional>

namespace desktop::gtk {

// Turns the guard on for a window with a navigation handler: enables the Navigation API in its web
// view's settings and adds the guard and its message handler to its content manager. Call before
// the window's first load.
void install_navigation_guard(ShellWindow& window);

// For the window's navigation decisions: refuses a server redirect of the top-level load that the
// window's handler refuses (TRUE, the decision made), or leaves the decision to the caller.
std::optional<gboolean> decide_top_level_redirect(WebKitPolicyDecision* decision, WebKitNavigationAction* action,
                                                  ShellWindow& window);

} // namespace desktop::gtk
