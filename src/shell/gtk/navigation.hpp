// A window's navigations: what it may load at the top level, requests for new windows, and the
// redirects of its top-level loads (the rules themselves are the core's; see navigation.cpp for
// when each is decided).
//
// Deciding a top-level navigation of a web application's window before its request is sent:
// WebKit asks the window about the navigations of every frame without saying which frame a
// navigation is for, so most top-level loads would be decided when their response arrives, after
// the request has gone out (a one-time link used up, the window's cookies sent to another site).
// Two ways decide them earlier:
// - the guard, a script in the shell's own script world of the top-level page, sees the page's own
//   navigations through the Navigation API (links, forms, scripts, refreshes, frames of the page's
//   origin that navigate the top), stops those that leave the page's origin and hands them to the
//   window's navigation handler;
// - a server redirect of the top-level load is asked about with the redirect's address already the
//   web view's: it is decided before the redirect is followed.
// What neither sees (a frame of another origin that navigates the top-level page) is refused before
// its request in the web process by the client's extension of its web processes
// (navigation_extension/), and every top-level response is decided again as it arrives.
//
// With the extension, the windows let a frame's own navigations through (a user's link or form
// inside an embed loads in its frame, as in a browser): the web process knows when a request is the
// top-level document's. A refused top-level request is sent to a local address that carries the
// refused one; the window refuses that at its response (the page stays) and hands the refused
// address to its rule.
#pragma once

#include "shell/gtk/gtk_shell.hpp"

#include <filesystem>
#include <optional>
#include <string>

namespace desktop::gtk {

// The window's navigation decisions and new-window requests, and, for a window on an external
// address with a navigation handler, the guard (it enables the Navigation API in the view's
// settings). Call before the window's first load.
void connect_navigation(ShellWindow& window);

// The extension's folder: beside the installed executable (QUORVALE_WEB_EXTENSIONS_DIR, found from its folder), or
// web-extensions/ beside it in a build folder; nothing when neither holds the extension.
std::optional<std::filesystem::path> find_navigation_extension();

// Has every web process of `context` load the extension in `folder`, with the rule that top-level
// documents stay on `allowed_origin`. Call before the context's first web view exists.
void use_navigation_extension(WebKitWebContext* context, const std::filesystem::path& folder,
                              const std::string& allowed_origin);

// The local address a refused top-level request was sent to, and the one it carries.
std::string refused_navigation_prefix();
std::optional<std::string> refused_navigation(const std::string& uri);

// Loads `uri` as the window's own top-level page past the extension (the window's rule allows it),
// once the window's web process has been told.
void load_permitted(ShellWindow& window, const std::string& uri);

} // namespace desktop::gtk
