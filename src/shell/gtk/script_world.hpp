// Scripts the shell runs in web pages in a script world of its own, beside the page's scripts and
// out of their reach, each with a message handler that only its world can post to.
#pragma once

#include <webkit2/webkit2.h>

#include <string_view>

namespace desktop::gtk {

struct ShellWindow;

// Adds `source` to the window's web pages (http and https), run at document start in `world`, and
// registers `handler` in that world only: `received(manager, result, &window)` is called on the UI
// thread for each message.
void add_world_script(ShellWindow& window, std::string_view source, WebKitUserContentInjectedFrames frames,
                      const char* world, const char* handler, GCallback received);

} // namespace desktop::gtk
