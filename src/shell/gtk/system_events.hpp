// What the system tells the client beyond its windows: the network is back (GIO's network monitor)
// and the machine has woken up (logind's PrepareForSleep on the system bus). Both are only reported;
// what the client does about them is the core's.
#pragma once

#include "desktop/shell.hpp"
#include "shell/gtk/gobject_ptr.hpp"

#include <gio/gio.h>

#include <functional>

namespace desktop::gtk {

class SystemEvents {
public:
  // Starts listening at once; `report` runs on the UI thread (the default main context's).
  explicit SystemEvents(std::function<void(SystemEvent)> report);
  ~SystemEvents();
  SystemEvents(const SystemEvents&) = delete;
  SystemEvents& operator=(const SystemEvents&) = delete;

private:
  static void on_network_changed(GNetworkMonitor* monitor, gboolean available, gpointer self);
  static void on_system_bus(GObject* source, GAsyncResult* result, gpointer self);
  static void on_prepare_for_sleep(GDBusConnection*, const char*, const char*, const char*, const char*,
                                   GVariant* parameters, gpointer self);
  void report(SystemEvent event, const char* what);

  std::function<void(SystemEvent)> m_report;
  GObjectPtr<GNetworkMonitor> m_network;
  gulong m_network_handler = 0;
  GObjectPtr<GCancellable> m_cancellable;
  GObjectPtr<GDBusConnection> m_system_bus;
  unsigned m_sleep_subscription = 0;
};

} // namespace desktop::gtk
