// A stand-in for the desktop's notification service (org.freedesktop.Notifications) on the session
// bus of an end-to-end test. Every call it gets is one JSON line on standard output; the line
// "invoke ID" on standard input clicks notification ID (ActionInvoked "default", then
// NotificationClosed). It prints "ready" once it owns the name.
#include <gio/gio.h>
#include <nlohmann/json.hpp>

#include <cstdio>
#include <iostream>
#include <string>
#include <thread>

namespace {

// Serves the notification interface from one GLib main loop, while a detached thread reads
// standard input and hands each click over to that loop. Calls arrive in on_call, which prints
// them with say, answers them and, for a close, emits the matching signal. The connection is set
// before either side starts, and the object is registered before the name is requested, so a
// client that sees the name also finds the object behind it.
constexpr const char* introspection = R"(<node>
  <interface name="org.freedesktop.Notifications">
    <method name="Notify">
      <arg type="s" direction="in"/><arg type="u" direction="in"/><arg type="s" direction="in"/>
      <arg type="s" direction="in"/><arg type="s" direction="in"/><arg type="as" direction="in"/>
      <arg type="a{sv}" direction="in"/><arg type="i" direction="in"/><arg type="u" direction="out"/>
    </method>
    <method name="CloseNotification"><arg type="u" direction="in"/></method>
    <method name="GetCapabilities"><arg type="as" direction="out"/></method>
    <method name="GetServerInformation">
      <arg type="s" direction="out"/><arg type="s" direction="out"/><arg type="s" direction="out"/>
      <arg type="s" direction="out"/>
    </method>
    <signal name="NotificationClosed"><arg type="u"/><arg type="u"/></signal>
    <signal name="ActionInvoked"><arg type="u"/><arg type="s"/></signal>
  </interface>
</node>)";

constexpr const char* path = "/org/freedesktop/Notifications";
constexpr const char* interface = "org.freedesktop.Notifications";

GDBusConnection* bus = nullptr;
// Raised before use, so the first notification gets 1 and 0 is never handed out until the counter
// wraps.
guint32 last_id = 0;

// A bare string becomes a JSON string, so say("ready") prints the word with its quotation marks.
// std::endl flushes, so a reader on a pipe gets each line at once.
void say(const nlohmann::json& line) {
  std::cout << line.dump() << std::endl;
}

// No destination is named, so the signal is broadcast. The call takes over the floating reference
// of parameters, so callers must not release it.
void emit(const char* signal, GVariant* parameters) {
  g_dbus_connection_emit_signal(bus, nullptr, path, interface, signal, parameters, nullptr);
}

// GDBus checks the method name and the argument types against the introspection XML first, so the
// g_variant_get formats here must agree with that XML.
void on_call(GDBusConnection*, const char*, const char*, const char*, const char* method, GVariant* parameters,
             GDBusMethodInvocation* invocation, gpointer) {
  if (g_str_equal(method, "Notify")) {
    const char *app_name, *icon, *summary, *body;
    guint32 replaces;
    GVariantIter* actions;
    GVariant* hints;
    gint32 timeout;
    // The "&s" strings point into parameters and are not freed; the iterator and the "@a{sv}"
    // hints are owned here and must be released.
    g_variant_get(parameters, "(&su&s&s&sas@a{sv}i)", &app_name, &replaces, &icon, &summary, &body, &actions, &hints,
                  &timeout);
    nlohmann::json listed = nlohmann::json::array();
    const char* action;
    while (g_variant_iter_next(actions, "&s", &action)) listed.push_back(action);
    g_variant_iter_free(actions);
    const char* entry = nullptr;
    // entry stays null when the hint is absent or not a string, and it points into hints, so hints
    // may be released only after the line is printed.
    g_variant_lookup(hints, "desktop-entry", "&s", &entry);
    const guint32 id = ++last_id;
    say({{"call", "Notify"}, {"id", id}, {"app_name", app_name}, {"app_icon", icon}, {"summary", summary},
         {"body", body}, {"actions", listed}, {"desktop_entry", entry ? entry : ""}});
    g_variant_unref(hints);
    g_dbus_method_invocation_return_value(invocation, g_variant_new("(u)", id));
  } else if (g_str_equal(method, "CloseNotification")) {
    guint32 id;
    g_variant_get(parameters, "(u)", &id);
    say({{"call", "CloseNotification"}, {"id", id}});
    g_dbus_method_invocation_return_value(invocation, nullptr);
    // Sent after the method's reply; reason 3 means closed by a CloseNotification call.
    emit("NotificationClosed", g_variant_new("(uu)", id, 3u));
  } else if (g_str_equal(method, "GetCapabilities")) {
    const char* capabilities[] = {"actions", "body", nullptr};
    g_dbus_method_invocation_return_value(invocation, g_variant_new("(^as)", capabilities));
  } else {
    // Only GetServerInformation is left for this branch: name, vendor, version and specification
    // version.
    g_dbus_method_invocation_return_value(invocation, g_variant_new("(ssss)", "fake", "quorvale tests", "1", "1.2"));
  }
}

} // namespace

int main() {
  GError* error = nullptr;
  bus = g_bus_get_sync(G_BUS_TYPE_SESSION, nullptr, &error);
  if (!bus) {
    std::cerr << "fake_notifications: " << error->message << std::endl;
    return 1;
  }
  GDBusNodeInfo* node = g_dbus_node_info_new_for_xml(introspection, nullptr);
  const GDBusInterfaceVTable vtable{on_call, nullptr, nullptr, {}};
  g_dbus_connection_register_object(bus, path, node->interfaces[0], &vtable, nullptr, nullptr, nullptr);
  // Both callbacks run from the main loop, so nothing is reported before g_main_loop_run.
  g_bus_own_name_on_connection(
      bus, interface, G_BUS_NAME_OWNER_FLAGS_NONE, [](GDBusConnection*, const char*, gpointer) { say("ready"); },
      [](GDBusConnection*, const char*, gpointer) {
        std::cerr << "fake_notifications: cannot own the name" << std::endl;
        std::exit(1);
      },
      nullptr, nullptr);
  GMainContext* context = g_main_context_default();
  // Clicks arrive on standard input and are carried out on the loop's thread.
  std::thread([context] {
    std::string line;
    while (std::getline(std::cin, line)) {
      if (line.rfind("invoke ", 0) != 0) continue;
      // "invoke 12" gives 12. The number lives on the heap because the reader goes on to the next
      // line before the loop may have run the callback, which frees it.
      auto* id = new guint32(static_cast<guint32>(std::stoul(line.substr(7))));
      g_main_context_invoke(
          context,
          [](gpointer data) -> gboolean {
            const guint32 clicked = *static_cast<guint32*>(data);
            delete static_cast<guint32*>(data);
            emit("ActionInvoked", g_variant_new("(us)", clicked, "default"));
            // Reason 2 means dismissed by the user.
            emit("NotificationClosed", g_variant_new("(uu)", clicked, 2u));
            return G_SOURCE_REMOVE;
          },
          id);
    }
  }).detach();
  GMainLoop* loop = g_main_loop_new(context, FALSE);
  // Nothing quits this loop: the end of standard input ends only the reading thread.
  g_main_loop_run(loop);
}
