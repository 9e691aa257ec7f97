// The notification area as the host program sees it: its Shell_NotifyIconW calls pass through the
// double on their way to the system's own notification area, so that tests read what it showed
// and removed, make it refuse a new icon as the system's does while Explorer is not running, and
// fail a run that ends with an icon of its left behind (Explorer keeps such an icon until the user
// points at it).
#pragma once

#include "runtime.hpp"

namespace webview2_double::notification_area {

// Puts the double between the host program's imported Shell_NotifyIconW and the system's, once.
// UI thread.
void watch();
// The "notification_area" command: {"refuse": true|false} makes new icons refused or accepted
// again; answers with the icons the host has there now.
json command(const json& request);
// Writes a failure line for each icon left there when the process ends.
void check_at_exit();

} // namespace webview2_double::notification_area
