// A stand-in for the desktop's file manager on a private session bus, for the end-to-end tests:
// owns org.freedesktop.FileManager1 and writes one JSON line per ShowItems call on standard output,
// {"method": ..., "uris": [...], "startup": "..."}, after the line "ready" once the name is owned.
// With `--hang SECONDS` it stops answering for that long after printing a call, as a file manager
// that hangs, then answers and prints "answered".
#include <gio/gio.h>
#include <nlohmann/json.hpp>

#include <iostream>
#include <string>

namespace {

unsigned hang_seconds = 0;

constexpr const char* introspection = R"(<node>
  <interface name="org.freedesktop.FileManager1">
    <method name="ShowItems"><arg type="as" name="URIs" direction="in"/><arg type="s" name="StartupId" direction="in"/></method>
    <method name="ShowFolders"><arg type="as" name="URIs" direction="in"/><arg type="s" name="StartupId" direction="in"/></method>
    <method name="ShowItemProperties"><arg type="as" name="URIs" direction="in"/><arg type="s" name="StartupId" direction="in"/></method>
  </interface>
</node>)";

void on_call(GDBusConnection*, const char*, const char*, const char*, const char* method, GVariant* parameters,
             GDBusMethodInvocation* invocation, gpointer) {
  GVariantIter* uris = nullptr;
  const char* startup = nullptr;
  g_variant_get(parameters, "(as&s)", &uris, &startup);
  nlohmann::json call{{"method", method}, {"uris", nlohmann::json::array()}, {"startup", startup}};
  const char* uri = nullptr;
  while (g_variant_iter_next(uris, "&s", &uri)) call["uris"].push_back(uri);
  g_variant_iter_free(uris);
  std::cout << call.dump() << std::endl;
  if (hang_seconds > 0) g_usleep(hang_seconds * G_USEC_PER_SEC);
  g_dbus_method_invocation_return_value(invocation, nullptr);
  if (hang_seconds > 0) std::cout << "answered" << std::endl;
}

} // namespace

int main(int argc, char** argv) {
  if (argc == 3 && std::string(argv[1]) == "--hang") hang_seconds = static_cast<unsigned>(std::stoul(argv[2]));
  GError* error = nullptr;
  GDBusNodeInfo* node = g_dbus_node_info_new_for_xml(introspection, &error);
  GDBusConnection* bus = node ? g_bus_get_sync(G_BUS_TYPE_SESSION, nullptr, &error) : nullptr;
  if (!bus) {
    std::cerr << "fake file manager: " << (error ? error->message : "no bus") << std::endl;
    return 1;
  }
  static const GDBusInterfaceVTable table{on_call, nullptr, nullptr, {}};
  if (!g_dbus_connection_register_object(bus, "/org/freedesktop/FileManager1", node->interfaces[0], &table, nullptr,
                                         nullptr, &error)) {
    std::cerr << "fake file manager: " << error->message << std::endl;
    return 1;
  }
  g_bus_own_name_on_connection(
      bus, "org.freedesktop.FileManager1", G_BUS_NAME_OWNER_FLAGS_NONE,
      [](GDBusConnection*, const char*, gpointer) { std::cout << "ready" << std::endl; },
      [](GDBusConnection*, const char*, gpointer) {
        std::cerr << "fake file manager: the name is taken" << std::endl;
        std::exit(1);
      },
      nullptr, nullptr);
  GMainLoop* loop = g_main_loop_new(nullptr, FALSE);
  g_main_loop_run(loop);
}
