// What a page's notification becomes on the Windows desktop: the toast's XML, and which of the two
// ways the desktop offers is taken. No Windows header: the rules stand apart from the calls.
#pragma once

#include <string>
#include <string_view>

namespace desktop::win32 {

// The toast of a page's notification (ToastGeneric: a title line and the body text; no sound when
// the page asked for a silent one). The page's texts are outside input: escaped for XML, and the
// characters XML cannot carry (control characters, lone surrogates coded in UTF-8, invalid UTF-8)
// replaced by U+FFFD, so that no page can add elements, attributes or a broken document.
std::string toast_xml(std::string_view title, std::string_view body, bool silent);

// How a notification reaches the user.
enum class NotificationPath { toast, balloon };

// What the system offered when the client asked for toasts.
struct ToastOffer {
  bool manager = false;  // Windows.UI.Notifications.ToastNotificationManager could be activated
  bool notifier = false; // ... and made a notifier for the client's application id
  int setting = -1;      // that notifier's NotificationSetting (0: Enabled), -1 if unread
};

// Toasts only where the system has them and lets the client's application id show them (not turned
// off by the user, by policy, or for want of a registered shortcut); the notification area's
// balloon otherwise.
NotificationPath notification_path(const ToastOffer& offer);
std::string_view notification_path_name(NotificationPath path);

} // namespace desktop::win32
