// Building a window from its description, and the signals through which it reports to the core.
#pragma once

#include "shell/gtk/gtk_shell.hpp"

namespace desktop::gtk {

// Signal handlers of one window (navigation, new windows, loads, close requests).
void connect_window_signals(ShellWindow& window);

} // namespace desktop::gtk
