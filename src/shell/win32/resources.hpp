// Texts the Windows shell injects or shows, compiled in from src/shell/page_bridge, this folder
// and src/shell.
#pragma once

#include <string_view>

namespace desktop::win32::resources {
extern const std::string_view bridge;     // page side of the bridge
extern const std::string_view relay;      // web-message relay
extern const std::string_view load_error; // page shown when a page cannot be reached
extern const std::string_view error_countdown; // its countdown to the next attempt
} // namespace desktop::win32::resources
