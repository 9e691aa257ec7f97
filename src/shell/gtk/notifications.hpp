// The service's notifications on the desktop, through the notification service's D-Bus interface.
#pragma once

#include "shell/gtk/gobject_ptr.hpp"

#include <gio/gio.h>
#include <webkit2/webkit2.h>

#include <cstdint>
#include <map>
#include <string>

namespace desktop::gtk {

struct ShellWindow;
class GtkShell;

// Desktop notifications through the desktop's notification service (org.freedesktop.Notifications).
class DesktopNotifications {
public:
  DesktopNotifications(GtkShell& shell, std::string app_name, std::string icon);
  ~DesktopNotifications();
  DesktopNotifications(const DesktopNotifications&) = delete;
  DesktopNotifications& operator=(const DesktopNotifications&) = delete;

  // Shows the page's notification; without a notification service it is dropped.
  void show(ShellWindow& window, WebKitNotification* notification);

private:
  struct Shown {
    GObjectPtr<WebKitNotification> notification;
    std::string window;
  };
  static void on_signal(GDBusConnection*, const char*, const char*, const char*, const char* signal,
                        GVariant* parameters, gpointer self);
  static void handle_signal(const char* signal, GVariant* parameters, gpointer self);
  static void on_page_closed(WebKitNotification* notification, gpointer self);
  GDBusConnection* connection();
  void withdraw(std::uint32_t id);

  GtkShell& m_shell;
  std::string m_app_name;
  std::string m_icon;
  GObjectPtr<GDBusConnection> m_connection;
  bool m_connection_failed = false;
  unsigned m_subscription = 0;
  std::map<std::uint32_t, Shown> m_shown; // by the notification service's id
};

// Shows a web-application window's notifications (one with a trusted origin) on the desktop, never
// in WebKit's own way.
void connect_notifications(ShellWindow& window);

} // namespace desktop::gtk
