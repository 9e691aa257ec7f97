// The bridge channel of a local window: the page's messages to the core, as web messages, and the
// core's replies back to the same page.
#pragma once

#include "shell/win32/win32_shell.hpp"

namespace desktop::win32 {

Status connect_bridge_channel(ShellWindow& window);

} // namespace desktop::win32
