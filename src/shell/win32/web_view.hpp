// The web view's bring-up: a window's web view made on the shared environment, its settings, its
// handlers attached through each feature's hook (in the same order as on every platform), its
// start-up scripts registered, and then its first page. Win32Shell::make_web_view starts it.
#pragma once

#include "shell/win32/win32_shell.hpp"

namespace desktop::win32 {

// The web view shows its window's background where no page has painted (older runtimes: white).
void take_window_background(ShellWindow& window);

} // namespace desktop::win32
