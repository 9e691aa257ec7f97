// Texts the GTK shell injects or shows, compiled in from src/shell/page_bridge and src/shell.
#pragma once

#include <string_view>

namespace desktop::gtk::resources {
extern const std::string_view bridge;     // page side of the bridge
extern const std::string_view relay;      // isolated-world relay
extern const std::string_view navigation_guard; // a web application's top-level page, in its own world
extern const std::string_view editing_watch;    // a web application's pages, in their own world
} // namespace desktop::gtk::resources
