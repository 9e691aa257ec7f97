// Windows' toast notifications as the host program meets them: its lookups of combase.dll's
// RoGetActivationFactory and RoActivateInstance (by GetProcAddress) are answered by the double,
// which offers the WinRT toast classes only when the test asks (a system without them, as Wine,
// otherwise), records what the host shows and hides, raises a toast's events on a thread of its
// own, and fails a run that ends with a toast of the host's left in the notification centre.
#pragma once

#include "runtime.hpp"

namespace webview2_double::toast_system {

// Puts the double between the host program's imported GetProcAddress and the system's, once. UI thread.
void watch();
// The "toasts" command: {"offer": bool, "setting": n} sets what the system offers (NotificationSetting:
// 0 Enabled); {"toast": n, "event": "activated"|"dismissed"|"failed", "reason": n} raises one of a
// toast's events. Answers with the toasts shown so far.
json command(const json& request);
void check_at_exit();

} // namespace webview2_double::toast_system
