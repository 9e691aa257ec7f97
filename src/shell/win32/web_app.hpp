// What a window showing a web application (the service window) gets beyond a plain web view:
// permission prompts with the core's policy and remembered answers, and notifications on the
// desktop. Only the top-level pages of the window's own origin may ask for either.
#pragma once

#include "shell/win32/win32_shell.hpp"

#include <string>

namespace desktop::win32 {

// Every permission request of the window goes through the core's policy; nothing is left to the
// web view, which would otherwise ask any origin itself, in its own words.
Status connect_permission_requests(ShellWindow& window);

// The page's notifications, where the runtime hands them to the host (ICoreWebView2_24).
Status connect_notifications(ShellWindow& window);

// The system's locale as the core's language rules read it ("de_AT").
std::string system_locale();

} // namespace desktop::win32
