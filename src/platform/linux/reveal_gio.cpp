// Showing a file in the desktop's file manager: the freedesktop.org FileManager1 interface on the
// session bus, which every common Linux file manager implements; without one, the folder opens
// with its default handler. Every step is asynchronous: a file manager that takes its time (or
// hangs until the call times out) never holds the thread that asked.
#include "platform/linux/reveal_gio.hpp"

#include <gio/gio.h>

#include <memory>
#include <utility>

namespace desktop::platform {

namespace {

constexpr const char* file_manager_name = "org.freedesktop.FileManager1";
constexpr const char* file_manager_path = "/org/freedesktop/FileManager1";
// Long enough for a file manager that the bus starts on demand; nothing waits meanwhile.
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

// One request on its way through the steps; each callback takes it back over.
struct Reveal {
  std::string uri;
  std::string folder_uri; // empty when the file has no folder
  std::function<void(std::expected<void, std::string>)> done;
};
using RevealOwner = std::unique_ptr<Reveal>;

RevealOwner take(gpointer data) { return RevealOwner(static_cast<Reveal*>(data)); }

void on_folder_opened(GObject*, GAsyncResult* result, gpointer data) {
  auto reveal = take(data);
  GError* raw_error = nullptr;
  const bool opened = g_app_info_launch_default_for_uri_finish(result, &raw_error);
  GErrorOwner error(raw_error);
  if (!opened) return reveal->done(std::unexpected(message_of(error.get())));
  reveal->done({});
}

void open_folder(RevealOwner reveal) {
  if (reveal->folder_uri.empty()) return reveal->done(std::unexpected(std::string("the file has no folder")));
  const std::string folder_uri = reveal->folder_uri;
  g_app_info_launch_default_for_uri_async(folder_uri.c_str(), nullptr, nullptr, on_folder_opened, reveal.release());
}

void on_items_shown(GObject* source, GAsyncResult* result, gpointer data) {
  auto reveal = take(data);
  GError* raw_error = nullptr;
  GVariant* reply = g_dbus_connection_call_finish(G_DBUS_CONNECTION(source), result, &raw_error);
  GErrorOwner error(raw_error);
  if (!reply) return open_folder(std::move(reveal)); // no file manager on the bus, or it failed
  g_variant_unref(reply);
  reveal->done({});
}

// ShowItems([uri], startup id "").
void on_bus(GObject*, GAsyncResult* result, gpointer data) {
  auto reveal = take(data);
  GError* raw_error = nullptr;
  GObjectOwner<GDBusConnection> bus(g_bus_get_finish(result, &raw_error));
  GErrorOwner error(raw_error);
  if (!bus) return open_folder(std::move(reveal)); // no session bus
  const char* uris[] = {reveal->uri.c_str(), nullptr};
  g_dbus_connection_call(bus.get(), file_manager_name, file_manager_path, file_manager_name, "ShowItems",
                         g_variant_new("(^ass)", uris, ""), nullptr, G_DBUS_CALL_FLAGS_NONE, show_items_timeout_ms,
                         nullptr, on_items_shown, reveal.release());
}

} // namespace

void reveal_in_file_manager_async(const std::filesystem::path& file,
                                  std::function<void(std::expected<void, std::string>)> done) {
  auto reveal = std::make_unique<Reveal>();
  reveal->done = std::move(done);
  GObjectOwner<GFile> target(g_file_new_for_path(file.c_str()));
  reveal->uri = GTextOwner(g_file_get_uri(target.get())).get();
  if (GObjectOwner<GFile> folder(g_file_get_parent(target.get())); folder)
    reveal->folder_uri = GTextOwner(g_file_get_uri(folder.get())).get();
  g_bus_get(G_BUS_TYPE_SESSION, nullptr, on_bus, reveal.release());
}

} // namespace desktop::platform
