// logind's sleep signal, faked on the tests' private bus, which the client is given as its system
// bus: owns org.freedesktop.login1, says "ready", and for each line "sleep" or "wake" on standard
// input emits PrepareForSleep(true) or PrepareForSleep(false) as logind does around a suspend.
#include <gio/gio.h>

#include <iostream>
#include <string>

int main() {
  GError* error = nullptr;
  GDBusConnection* bus = g_bus_get_sync(G_BUS_TYPE_SYSTEM, nullptr, &error);
  GVariant* owned = bus ? g_dbus_connection_call_sync(bus, "org.freedesktop.DBus", "/org/freedesktop/DBus",
                                                      "org.freedesktop.DBus", "RequestName",
                                                      g_variant_new("(su)", "org.freedesktop.login1", 0u),
                                                      G_VARIANT_TYPE("(u)"), G_DBUS_CALL_FLAGS_NONE, -1, nullptr, &error)
                        : nullptr;
  if (!owned) {
    std::cerr << "fake logind: " << error->message << std::endl;
    return 1;
  }
  g_variant_unref(owned);
  std::cout << "ready" << std::endl;
  for (std::string line; std::getline(std::cin, line);) {
    if (line != "sleep" && line != "wake") continue;
    if (!g_dbus_connection_emit_signal(bus, nullptr, "/org/freedesktop/login1", "org.freedesktop.login1.Manager",
                                       "PrepareForSleep", g_variant_new("(b)", line == "sleep"), &error) ||
        !g_dbus_connection_flush_sync(bus, nullptr, &error)) {
      std::cerr << "fake logind: " << error->message << std::endl;
      return 1;
    }
    std::cout << line << std::endl;
  }
  g_object_unref(bus);
  return 0;
}
