// A window's page loads: their start and end go to the shell base, which reports them to the
// window's handlers or, for a page on an external address that cannot be shown, has the shell's
// own error page loaded in its place (GtkShell::load_error_page, here too).
#pragma once

#include "shell/gtk/gtk_shell.hpp"

namespace desktop::gtk {

// The window's load reports. Call before the window's first load.
void connect_page_loads(ShellWindow& window);

} // namespace desktop::gtk
