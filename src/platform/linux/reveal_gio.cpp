// Showing a file in the desktop's file manager: the freedesktop.org FileManager1 interface on the
// session bus, which every common Linux file manager implements; without one, the folder opens
// with its default handler.
#include "desktop/platform.hpp"

#include <gio/gio.h>

#include <memory>

namespace desktop::platform {

namespace {

constexpr const char* file_manager_name = "org.freedesktop.FileManager1";
constexpr const char* file_manager_path = "/org/freedesktop/FileManager1";
// Long enough for a file manager that the bus starts on demand; the caller waits meanwhile.
constexpr int show_items_timeout_ms = 10000;

struct GObjectUnref {
  void operator()(gpointer object) const { g_object_unref(object); }
};
struct GFree {
  void operator()(gpointer memory) const { g_free(memory); }
};
struct GErrorFree {
  void operator()(GError* error) const { g_error_free(error); }
};
template <class T> using GObjectOwner = std::unique_ptr<T, GObjectUnref>;
using GTextOwner = std::unique_ptr<gchar, GFree>;
using GErrorOwner = std::unique_ptr<GError, GErrorFree>;

std::string message_of(GError* error) { return error ? error->message : "unknown error"; }

// ShowItems([uri], startup id ""). Fails when there is no session bus or no file manager on it.
bool show_items(const char* uri) {
  GError* raw_error = nullptr;
  GObjectOwner<GDBusConnection> bus(g_bus_get_sync(G_BUS_TYPE_SESSION, nullptr, &raw_error));
  GErrorOwner error(raw_error);
  if (!bus) return false;
  const char* uris[] = {uri, nullptr};
  GVariant* reply = g_dbus_connection_call_sync(bus.get(), file_manager_name, file_manager_path, file_manager_name,
                                                "ShowItems", g_variant_new("(^ass)", uris, ""), nullptr,
                                                G_DBUS_CALL_FLAGS_NONE, show_items_timeout_ms, nullptr, &raw_error);
  error.reset(raw_error);
  if (!reply) return false;
  g_variant_unref(reply);
  return true;
}

} // namespace

std::expected<void, std::string> reveal_in_file_manager(const std::filesystem::path& file) {
  GObjectOwner<GFile> target(g_file_new_for_path(file.c_str()));
  GTextOwner uri(g_file_get_uri(target.get()));
  if (show_items(uri.get())) return {};

  GObjectOwner<GFile> folder(g_file_get_parent(target.get()));
  if (!folder) return std::unexpected(std::string("the file has no folder"));
  GTextOwner folder_uri(g_file_get_uri(folder.get()));
  GError* raw_error = nullptr;
  const bool opened = g_app_info_launch_default_for_uri(folder_uri.get(), nullptr, &raw_error);
  GErrorOwner error(raw_error);
  if (!opened) return std::unexpected(message_of(error.get()));
  return {};
}

} // namespace desktop::platform
