// Navigations a window's page asks for and the new windows it requests: each goes through the
// window's navigation policy; nothing opens a web view of its own.
#pragma once

#include "shell/win32/win32_shell.hpp"

namespace desktop::win32 {

Status connect_navigation(ShellWindow& window);

} // namespace desktop::win32
