// The service's notifications on the desktop, through the notification service's D-Bus interface
// (org.freedesktop.Notifications on the session bus). A click on one brings its window to the front
// and tells the page; the page closing it withdraws it.
#include "shell/gtk/notifications.hpp"

#include "shell/gtk/gtk_shell.hpp"
#include "shell/gtk/web_app.hpp"

#include "shell/callback_barrier.hpp"

#include <iostream>
#include <utility>

namespace desktop::gtk {

namespace {

constexpr const char* bus_name = "org.freedesktop.Notifications";
constexpr const char* object_path = "/org/freedesktop/Notifications";
constexpr const char* interface_name = "org.freedesktop.Notifications";
// The action a click on the notification itself invokes.
constexpr const char* default_action = "default";

// A notification on its way to the notification service, whose id is not known yet.
struct Pending {
  // Travels as the user data of the Notify call and is freed by its reply handler.
  DesktopNotifications* self;
  GObjectPtr<WebKitNotification> notification;
  // A label rather than a ShellWindow pointer, so neither the reply nor a much later click has to
  // reach a window object directly; the click passes the label to the shell's focus().
  std::string window;
  bool withdrawn = false; // the page closed it before the service answered
};

gboolean on_show_notification(WebKitWebView*, WebKitNotification* notification, ShellWindow* window) {
  // The result does not depend on show(): a notification dropped for want of a session bus still
  // counts as handled.
  guarded("notification", [&] { window->shell->web_app().notifications().show(*window, notification); });
  // Never WebKit's own way of showing it.
  return TRUE;
}

} // namespace

DesktopNotifications::DesktopNotifications(GtkShell& shell, std::string app_name, std::string icon)
    : m_shell(shell), m_app_name(std::move(app_name)), m_icon(std::move(icon)) {}

// Both the "closed" handlers and the bus subscription carry `this` as their data, so they are
// removed here, while the map and the connection they need still exist. m_subscription is nonzero
// only once connection() has succeeded.
DesktopNotifications::~DesktopNotifications() {
  for (auto& [id, shown] : m_shown) g_signal_handlers_disconnect_by_data(shown.notification.get(), this);
  if (m_subscription) g_dbus_connection_signal_unsubscribe(m_connection.get(), m_subscription);
}

GDBusConnection* DesktopNotifications::connection() {
  // Both outcomes are remembered: a success is reused, and a failure returns null from then on
  // without another attempt.
  if (m_connection || m_connection_failed) return m_connection.get();
  GError* error = nullptr;
  // A blocking call, made when the first notification is shown rather than at construction. It
  // returns a reference of our own, hence adopt.
  m_connection = GObjectPtr<GDBusConnection>::adopt(g_bus_get_sync(G_BUS_TYPE_SESSION, nullptr, &error));
  if (!m_connection) {
    // Said once: without a session bus the desktop shows no notifications at all.
    m_connection_failed = true;
    std::cerr << "Quorvale cannot show notifications: " << (error ? error->message : "no session bus") << std::endl;
    g_clear_error(&error);
    return nullptr;
  }
  // The null member name subscribes to every signal of the interface, and handle_signal sorts them
  // by name. The signals can also concern other programs' notifications, so the ids are checked
  // against m_shown there.
  m_subscription = g_dbus_connection_signal_subscribe(m_connection.get(), bus_name, interface_name, nullptr,
                                                      object_path, nullptr, G_DBUS_SIGNAL_FLAGS_NONE, on_signal, this,
                                                      nullptr);
  return m_connection.get();
}

void DesktopNotifications::show(ShellWindow& window, WebKitNotification* notification) {
  GDBusConnection* bus = connection();
  if (!bus) return;
  GVariantBuilder actions;
  g_variant_builder_init(&actions, G_VARIANT_TYPE("as"));
  // The actions are a flat list of pairs, key then label: here "default" followed by the
  // application name. handle_signal compares the invoked key with this same constant.
  g_variant_builder_add(&actions, "s", default_action);
  g_variant_builder_add(&actions, "s", m_app_name.c_str());
  GVariantBuilder hints;
  g_variant_builder_init(&hints, G_VARIANT_TYPE("a{sv}"));
  g_variant_builder_add(&hints, "{sv}", "desktop-entry", g_variant_new_string(m_icon.c_str()));
  const char* title = webkit_notification_get_title(notification);
  const char* body = webkit_notification_get_body(notification);

  // Owned by no one while the call is under way; the reply handler takes it back into a
  // unique_ptr. Its reference keeps the notification alive until then.
  auto* pending = new Pending{this, GObjectPtr<WebKitNotification>::ref(notification), window.label};
  // Until the reply arrives there is no id to close, so an early close can only be noted. The
  // handler's data is `pending`, which lets the reply handler remove exactly this connection.
  g_signal_connect(notification, "closed", G_CALLBACK(+[](WebKitNotification*, Pending* waiting) {
                     waiting->withdrawn = true;
                   }),
                   pending);
  // The 0 asks for a new notification instead of replacing one, and the -1 in the arguments leaves
  // the display time to the service. g_variant_new consumes both builders, and since "s" does not
  // accept null, a missing title or body becomes an empty string.
  g_dbus_connection_call(
      bus, bus_name, object_path, interface_name, "Notify",
      g_variant_new("(susssasa{sv}i)", m_app_name.c_str(), 0u, m_icon.c_str(), title ? title : "", body ? body : "",
                    &actions, &hints, -1),
      G_VARIANT_TYPE("(u)"), G_DBUS_CALL_FLAGS_NONE, -1, nullptr,
      [](GObject* source, GAsyncResult* result, gpointer data) {
        std::unique_ptr<Pending> pending(static_cast<Pending*>(data));
        guarded("notification shown", [&] {
          // Done before the result is looked at, so that on failure too no handler is left
          // pointing at the Pending freed on return.
          g_signal_handlers_disconnect_by_data(pending->notification.get(), pending.get());
          GError* error = nullptr;
          GVariant* reply = g_dbus_connection_call_finish(G_DBUS_CONNECTION(source), result, &error);
          if (!reply) {
            std::cerr << "Quorvale could not show a notification: " << error->message << std::endl;
            g_clear_error(&error);
            return;
          }
          std::uint32_t id = 0;
          g_variant_get(reply, "(u)", &id);
          g_variant_unref(reply);
          DesktopNotifications& self = *pending->self;
          // Taken before the next statement moves the reference into m_shown, which keeps the
          // object alive from there on.
          WebKitNotification* shown = pending->notification.get();
          self.m_shown[id] = Shown{std::move(pending->notification), pending->window};
          g_debug("notification %u shown", id);
          // The entry must already be in m_shown, because withdraw() does nothing for an unknown
          // id. If the page closes early and the reply brings id 7, entry 7 is stored, then erased
          // again, and CloseNotification(7) is sent.
          if (pending->withdrawn) return self.withdraw(id);
          // The "closed" handler gets only the notification and `self`, so the id is attached to
          // the object, before the handler that reads it is connected.
          g_object_set_data(G_OBJECT(shown), "quorvale-notification-id", GUINT_TO_POINTER(id));
          g_signal_connect(shown, "closed", G_CALLBACK(on_page_closed), &self);
        });
      },
      pending);
}

void DesktopNotifications::on_page_closed(WebKitNotification* notification, gpointer self) {
  guarded("notification closed by the page", [&] {
    const auto id = GPOINTER_TO_UINT(g_object_get_data(G_OBJECT(notification), "quorvale-notification-id"));
    static_cast<DesktopNotifications*>(self)->withdraw(id);
  });
}

void DesktopNotifications::withdraw(std::uint32_t id) {
  const auto shown = m_shown.find(id);
  if (shown == m_shown.end()) return;
  // Handler and entry go before the service is told, so the NotificationClosed signal that answers
  // this call finds no entry and is ignored.
  g_signal_handlers_disconnect_by_data(shown->second.notification.get(), this);
  m_shown.erase(shown);
  g_debug("notification %u withdrawn", id);
  // No reply handler: a failed close is not reported. The connection exists here, since entries
  // are made only from replies received over it.
  g_dbus_connection_call(m_connection.get(), bus_name, object_path, interface_name, "CloseNotification",
                         g_variant_new("(u)", id), nullptr, G_DBUS_CALL_FLAGS_NONE, -1, nullptr, nullptr, nullptr);
}

void DesktopNotifications::on_signal(GDBusConnection*, const char*, const char*, const char*, const char* signal,
                                     GVariant* parameters, gpointer data) {
  guarded("notification service signal", [&] { handle_signal(signal, parameters, data); });
}

void DesktopNotifications::handle_signal(const char* signal, GVariant* parameters, gpointer data) {
  auto& self = *static_cast<DesktopNotifications*>(data);
  std::uint32_t id = 0;
  // The type is checked first because g_variant_get requires a matching format. With "&s" the
  // action points into `parameters` and must not be freed.
  if (g_str_equal(signal, "ActionInvoked") && g_variant_is_of_type(parameters, G_VARIANT_TYPE("(us)"))) {
    const char* action = nullptr;
    g_variant_get(parameters, "(u&s)", &id, &action);
    const auto shown = self.m_shown.find(id);
    if (shown == self.m_shown.end() || !g_str_equal(action, default_action)) return;
    g_debug("notification %u clicked", id);
    self.m_shell.report({"notification-clicked", shown->second.window, std::to_string(id)});
    // A window that cannot be focused is only logged; the page still hears of the click.
    if (auto focused = self.m_shell.focus(shown->second.window); !focused)
      g_debug("notification %u: %s", id, focused.error().c_str());
    // The entry stays after a click. It goes when the service reports the notification closed or
    // the page closes it.
    webkit_notification_clicked(shown->second.notification.get());
  } else if (g_str_equal(signal, "NotificationClosed") && g_variant_is_of_type(parameters, G_VARIANT_TYPE("(uu)"))) {
    // The second value, the reason for closing, is skipped: every reason is handled alike.
    g_variant_get(parameters, "(uu)", &id, nullptr);
    const auto shown = self.m_shown.find(id);
    if (shown == self.m_shown.end()) return;
    // The service has already closed this one, so unlike withdraw() no CloseNotification is sent.
    g_signal_handlers_disconnect_by_data(shown->second.notification.get(), &self);
    self.m_shown.erase(shown);
  }
}

void connect_notifications(ShellWindow& window) {
  if (window.trusted_origin.empty()) return;
  g_signal_connect(window.view, "show-notification", G_CALLBACK(on_show_notification), &window);
}

} // namespace desktop::gtk
