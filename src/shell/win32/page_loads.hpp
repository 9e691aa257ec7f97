// A window's page loads: their start and end reported to the window's handlers, and the shell's
// error page in place of a page that could not be loaded.
#pragma once

#include "shell/common/error_page.hpp"
#include "shell/win32/win32_shell.hpp"

#include <string>

namespace desktop::win32 {

Status connect_page_loads(ShellWindow& window);

// Shows the shell's error page in place of the page at `failing_url`, which its "Try again" loads,
// and so does the window by itself when the core says when.
void show_error_page(ShellWindow& window, const std::string& failing_url, ErrorPageCause cause);

} // namespace desktop::win32
