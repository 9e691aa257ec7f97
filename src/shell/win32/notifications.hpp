// The service's notifications on the Windows desktop: a toast under the client's application id,
// kept in the notification centre until the user clicks or dismisses it or the page closes it,
// where the system offers toasts (toasts.hpp); elsewhere a notification of the client's icon in the
// notification area (Shell_NotifyIcon), there only while the notification is: the client keeps no
// tray icon of its own. A click on either brings its window back to the front and tells the page;
// the page closing it withdraws it.
#pragma once

#include "shell/win32/com_ptr.hpp"
#include "shell/win32/toasts.hpp"
#include "shell/win32/win32_shell.hpp"

#include <WebView2.h>
#include <shellapi.h>

#include <map>
#include <memory>
#include <optional>
#include <string>

namespace desktop::win32 {

// The page's notifications, where the runtime hands them to the host (ICoreWebView2_24): only the
// window's own origin, with the core's grant, reaches the desktop.
Status connect_notifications(ShellWindow& window);

// The hidden window that hears from the notification area: its class, and the message that
// carries the notification's events (NOTIFYICON_VERSION_4: the event in the low word of lParam).
inline constexpr const wchar_t* notifications_window_class = L"QuorvaleNotifications";
inline constexpr UINT notification_event_message = WM_APP + 0x51;

class DesktopNotifications {
public:
  explicit DesktopNotifications(Win32Shell& shell);
  ~DesktopNotifications();
  DesktopNotifications(const DesktopNotifications&) = delete;
  DesktopNotifications& operator=(const DesktopNotifications&) = delete;

  // Shows the notification of window `label`: a toast beside the others, or the balloon in place
  // of the one shown before; false when the desktop cannot show it (the caller then leaves it to
  // the web view).
  bool show(const std::string& label, ComPtr<ICoreWebView2Notification> notification);

private:
  struct Shown {
    std::string label;
    ComPtr<ICoreWebView2Notification> notification;
    EventRegistrationToken close_requested{};
    int toast = 0; // the toast's number; 0 for the balloon
  };
  static LRESULT CALLBACK procedure(HWND window, UINT message, WPARAM wparam, LPARAM lparam);
  void on_event(UINT event);
  // The notification is over: the page hears of it (`report`), the icon goes.
  void end(bool report);
  NOTIFYICONDATAW icon_data() const;
  bool show_balloon(const std::string& label, ComPtr<ICoreWebView2Notification> notification);
  // The system's toasts, asked for once; nothing where it offers none.
  Toasts* toasts();
  bool show_toast(const std::string& label, ComPtr<ICoreWebView2Notification> notification);
  void toast_ended(ICoreWebView2Notification* notification, ToastEnd how);
  // The user clicked the notification: its window comes back, in front, and the page hears of it.
  void clicked(const std::string& label, const ComPtr<ICoreWebView2Notification>& notification);

  Win32Shell& m_shell;
  HWND m_window = nullptr;
  bool m_icon_shown = false;
  std::optional<Shown> m_shown;
  bool m_toasts_asked = false;
  std::unique_ptr<Toasts> m_toasts;
  std::map<ICoreWebView2Notification*, Shown> m_toasts_shown;
};

} // namespace desktop::win32
