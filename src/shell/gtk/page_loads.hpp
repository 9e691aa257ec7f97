// A window's page loads: their start and end go to the window's handlers, and a page on an external
// address that cannot be shown gives way to the shell's own page, with a way to try again.
#pragma once

#include "shell/gtk/gtk_shell.hpp"

#include <optional>
#include <string>
#include <string_view>

namespace desktop::gtk {

// The window's load reports. Call before the window's first load.
void connect_page_loads(ShellWindow& window);

// The address the page is shown under.
std::string error_page_address();

// Shows the page in `window` for `cause`; "Try again" loads `failing_url`, and so does the window
// by itself when the core says when.
void show_error_page(ShellWindow& window, std::string_view failing_url, ErrorPageCause cause);

} // namespace desktop::gtk
