// What a window does when its web process ends under it.
#pragma once

#include "shell/gtk/gtk_shell.hpp"

#include <chrono>

namespace desktop::gtk {

// A second end of the service window's web process this soon after the first shows the error page
// instead of loading the service again.
inline constexpr std::chrono::seconds repeated_crash_interval{10};

// Local windows load their page again. The service window loads its page again once; when the
// process ends again within repeated_crash_interval, it shows the error page with "Try again".
void connect_crash_recovery(ShellWindow& window);

} // namespace desktop::gtk
