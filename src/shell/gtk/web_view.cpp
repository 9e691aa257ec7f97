// The web view's bring-up: the view of a window, made (or taken over from the prepared one) with
// its scripts and settings, and each feature's handlers attached to it, in the same order as every
// backend does.
#include "shell/gtk/gtk_shell.hpp"

#include "shell/gtk/bridge_channel.hpp"
#include "shell/gtk/crash_recovery.hpp"
#include "shell/gtk/navigation.hpp"
#include "shell/gtk/notifications.hpp"
#include "shell/gtk/page_loads.hpp"
#include "shell/gtk/permissions.hpp"
#include "shell/gtk/responsiveness.hpp"
#include "shell/gtk/web_app.hpp"

namespace desktop::gtk {

namespace {

void add_init_scripts(WebKitUserContentManager* manager, const WindowDescription& description) {
  for (const auto& source : description.init_scripts) {
    WebKitUserScript* script =
        webkit_user_script_new(source.c_str(), WEBKIT_USER_CONTENT_INJECT_TOP_FRAME,
                               WEBKIT_USER_SCRIPT_INJECT_AT_DOCUMENT_START, nullptr, nullptr);
    webkit_user_content_manager_add_script(manager, script);
    webkit_user_script_unref(script);
  }
}

} // namespace

void GtkShell::make_web_view(ShellWindow& window, const WindowDescription& description, GtkWindow*& toplevel) {
  WebKitWebView* view = nullptr;
  std::optional<PreparedView::Prepared> unfinished;
  if (!window.local) {
    // The view prepared at start-up already has its web process, connection and window.
    if (auto prepared = m_prepared_view.take()) {
      if (prepared->ready) {
        view = prepared->view;
        toplevel = prepared->window;
        add_init_scripts(webkit_web_view_get_user_content_manager(view), description);
      } else {
        g_debug("window %s: the prepared view is still loading; its web process is taken over", window.label.c_str());
        unfinished = prepared;
      }
    }
  }
  if (!view) {
    auto manager = GObjectPtr<WebKitUserContentManager>::adopt(webkit_user_content_manager_new());
    add_init_scripts(manager.get(), description);
    // The local windows share one web process; the service window keeps its own.
    WebKitWebView* related = unfinished ? unfinished->view : nullptr;
    if (window.local)
      for (auto& [label, other] : windows())
        if (other->local) related = other->view;
    auto settings = GObjectPtr<WebKitSettings>::adopt(webkit_settings_new());
    // The local pages are small and static: they need no compositing, which their web process
    // then does not set up.
    if (window.local)
      webkit_settings_set_hardware_acceleration_policy(settings.get(), WEBKIT_HARDWARE_ACCELERATION_POLICY_NEVER);
    view = related ? WEBKIT_WEB_VIEW(g_object_new(WEBKIT_TYPE_WEB_VIEW, "related-view", related,
                                                  "user-content-manager", manager.get(), "settings",
                                                  settings.get(), nullptr))
                   : WEBKIT_WEB_VIEW(g_object_new(WEBKIT_TYPE_WEB_VIEW, "web-context", m_context.get(),
                                                  "user-content-manager", manager.get(), "settings",
                                                  settings.get(), nullptr));
  }
  // The new view has the prepared one's web process: the prepared one, with its load, goes.
  if (unfinished) gtk_widget_destroy(GTK_WIDGET(unfinished->window));
  WebKitSettings* settings = webkit_web_view_get_settings(view);
  webkit_settings_set_enable_javascript(settings, TRUE);
  webkit_settings_set_enable_developer_extras(settings, FALSE);
  window.view = view;
  // The features, each attaching its handlers before the first load.
  connect_navigation(window);
  connect_page_loads(window);
  connect_bridge_channel(window);
  // Downloads: WebKit reports them for the whole web context, whose bring-up attaches their
  // handler once (connect_downloads in gtk_shell.cpp); a download that no window claims is cancelled.
  connect_permissions(window);
  connect_notifications(window);
  connect_crash_recovery(window);
  connect_responsiveness(window);
  if (!window.trusted_origin.empty()) m_web_app->attach(window);
}

} // namespace desktop::gtk
