// What a window does when its web process ends under it.
#pragma once

#include "shell/gtk/gtk_shell.hpp"

namespace desktop::gtk {

// Reports the end of the window's web process to the core's recovery rule (desktop/crash_recovery.hpp)
// and carries out its answer.
void connect_crash_recovery(ShellWindow& window);

} // namespace desktop::gtk
