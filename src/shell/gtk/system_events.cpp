#include "shell/gtk/system_events.hpp"

#include "shell/callback_barrier.hpp"

namespace desktop::gtk {

SystemEvents::SystemEvents(std::function<void(SystemEvent)> report)
    : m_report(std::move(report)), m_cancellable(GObjectPtr<GCancellable>::adopt(g_cancellable_new())) {
  // The monitor says "available" only with a default route; its changes are what counts here, and
  // nothing waits for it: without a default route (a private namespace, some VPNs) the client
  // still tries again on its own timer.
  m_network = GObjectPtr<GNetworkMonitor>::ref(g_network_monitor_get_default());
  if (m_network)
    m_network_handler = g_signal_connect(m_network.get(), "network-changed", G_CALLBACK(on_network_changed), this);
  // The system bus may be missing (a container, a test's namespace): then no wake-up is reported.
  g_bus_get(G_BUS_TYPE_SYSTEM, m_cancellable.get(), on_system_bus, this);
}

SystemEvents::~SystemEvents() {
  g_cancellable_cancel(m_cancellable.get());
  if (m_network_handler) g_signal_handler_disconnect(m_network.get(), m_network_handler);
  if (m_sleep_subscription) g_dbus_connection_signal_unsubscribe(m_system_bus.get(), m_sleep_subscription);
}

void SystemEvents::report(SystemEvent event, const char* what) {
  g_debug("system: %s", what);
  if (m_report) guarded("system event", [&] { m_report(event); });
}

void SystemEvents::on_network_changed(GNetworkMonitor*, gboolean available, gpointer self) {
  // Every change while a network is there may be the one that leads to the service again.
  if (available) static_cast<SystemEvents*>(self)->report(SystemEvent::network_available, "network available");
}

void SystemEvents::on_system_bus(GObject*, GAsyncResult* result, gpointer data) {
  GError* error = nullptr;
  GDBusConnection* bus = g_bus_get_finish(result, &error);
  if (!bus) {
    // Cancelled: `data` is gone with the object that asked.
    if (!g_error_matches(error, G_IO_ERROR, G_IO_ERROR_CANCELLED)) g_debug("system: no system bus: %s", error->message);
    g_error_free(error);
    return;
  }
  auto* self = static_cast<SystemEvents*>(data);
  self->m_system_bus = GObjectPtr<GDBusConnection>::adopt(bus);
  self->m_sleep_subscription = g_dbus_connection_signal_subscribe(
      bus, "org.freedesktop.login1", "org.freedesktop.login1.Manager", "PrepareForSleep", "/org/freedesktop/login1",
      nullptr, G_DBUS_SIGNAL_FLAGS_NONE, on_prepare_for_sleep, self, nullptr);
}

void SystemEvents::on_prepare_for_sleep(GDBusConnection*, const char*, const char*, const char*, const char*,
                                        GVariant* parameters, gpointer self) {
  if (!g_variant_is_of_type(parameters, G_VARIANT_TYPE("(b)"))) return;
  gboolean going_to_sleep = TRUE;
  g_variant_get(parameters, "(b)", &going_to_sleep);
  // Sent with true before the machine sleeps and with false once it is awake again.
  if (!going_to_sleep) static_cast<SystemEvents*>(self)->report(SystemEvent::resumed, "resumed from sleep");
}

} // namespace desktop::gtk
