// Permission requests of a window showing a web application (the service window): each goes
// through the core's policy and its remembered answers; nothing is left to the web view, which
// would otherwise ask any origin itself, in its own words. Only the top-level pages of the window's
// own origin may ask.
#pragma once

#include "shell/win32/win32_shell.hpp"

#include <string>

namespace desktop::win32 {

Status connect_permissions(ShellWindow& window);

// The system's locale as the core's language rules read it ("de_AT").
std::string system_locale();

} // namespace desktop::win32
