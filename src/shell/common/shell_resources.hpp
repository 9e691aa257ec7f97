// Texts every shell shows the same way, compiled in from src/shell.
#pragma once

#include <string_view>

namespace desktop::shell_resources {
extern const std::string_view load_error;      // page shown when the service cannot be reached
extern const std::string_view error_countdown; // its countdown to the next attempt
} // namespace desktop::shell_resources
