// The shell's own page for a service page that cannot be shown, with a way to try again.
#pragma once

#include "shell/gtk/gtk_shell.hpp"

#include <optional>
#include <string>
#include <string_view>

namespace desktop::gtk {

// The address the page is shown under.
std::string error_page_address();

// Shows the page in `window` for `cause`; "Try again" loads `failing_url`, and so does the window
// by itself when the core says when.
void show_error_page(ShellWindow& window, std::string_view failing_url, ErrorPageCause cause);

} // namespace desktop::gtk
