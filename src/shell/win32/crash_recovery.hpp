// The loss of a window's page process, and of the browser process behind every web view: each window
// comes back as the core's recovery rules say.
#pragma once

#include "shell/win32/win32_shell.hpp"

namespace desktop::win32 {

Status connect_crash_recovery(ShellWindow& window);

} // namespace desktop::win32
