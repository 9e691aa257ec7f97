// The client's extension of its web processes (navigation_extension/), which refuses a top-level
// request that leaves the web application before it is made, whichever frame started it.
//
// With it, the windows let a frame's own navigations through (a user's link or form inside an
// embed loads in its frame, as in a browser): WebKit's navigation decision does not say which frame
// a navigation is for, but the web process knows when a request is the top-level document's. A
// refused top-level request is sent to a local address that carries the refused one; the window
// refuses that at its response (the page stays) and hands the refused address to its rule.
#pragma once

#include <webkit2/webkit2.h>

#include <filesystem>
#include <optional>
#include <string>

namespace desktop::gtk {

struct ShellWindow;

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
