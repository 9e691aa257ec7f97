// Building a window from its description, and the signals through which it reports to the core.
#include "shell/gtk/gtk_window.hpp"

#include "desktop/config.hpp"
#include "shell/callback_barrier.hpp"
#include "shell/gtk/bridge_channel.hpp"
#include "shell/gtk/crash_recovery.hpp"
#include "shell/gtk/error_page.hpp"
#include "shell/gtk/navigation_guard.hpp"
#include "shell/gtk/navigation_policy.hpp"

#include "desktop/startup_trace.hpp"

#include "shell/gtk/resources.hpp"

#include <string>

namespace desktop::gtk {

namespace {

std::string request_uri(WebKitNavigationAction* action) {
  const char* uri = webkit_uri_request_get_uri(webkit_navigation_action_get_request(action));
  return uri ? uri : "";
}

GtkWidget* on_create(WebKitWebView*, WebKitNavigationAction* action, ShellWindow* window) {
  guarded("new window request", [&] {
    const std::string uri = request_uri(action);
    g_debug("window %s: new window refused: %s", window->label.c_str(), uri.c_str());
    window->shell->report({"new-window-refused", window->label, uri});
    if (window->handlers.new_window) window->handlers.new_window(uri);
  });
  return nullptr;
}

void load_changed(WebKitWebView* view, WebKitLoadEvent event, ShellWindow* window) {
  if (event != WEBKIT_LOAD_STARTED && event != WEBKIT_LOAD_FINISHED) return;
  const char* raw = webkit_web_view_get_uri(view);
  const std::string uri = raw ? raw : "";
  if (event == WEBKIT_LOAD_FINISHED) {
    window->navigation.error_page_pending = false;
    // A failed load reports its end right after the failure: that is no page of anyone's.
    if (window->load_failed) {
      window->load_failed = false;
      g_debug("window %s: load failed %s", window->label.c_str(), uri.c_str());
      return;
    }
  }
  g_debug("window %s: load %s %s", window->label.c_str(), event == WEBKIT_LOAD_STARTED ? "started" : "finished",
          uri.c_str());
  startup_trace(window->label + " page: first load " + (event == WEBKIT_LOAD_STARTED ? "started" : "finished"));
  if (window->handlers.page_load)
    window->handlers.page_load(event == WEBKIT_LOAD_STARTED ? LoadEvent::started : LoadEvent::finished, uri);
}

void on_load_changed(WebKitWebView* view, WebKitLoadEvent event, ShellWindow* window) {
  guarded("page load report", [&] { load_changed(view, event, window); });
}

gboolean handle_load_failure(const char* failing_uri, GError* error, ShellWindow* window) {
  window->load_failed = true;
  const std::string failed = failing_uri ? failing_uri : "";
  // Refused and interrupted loads leave the page as it was.
  if (g_error_matches(error, WEBKIT_NETWORK_ERROR, WEBKIT_NETWORK_ERROR_CANCELLED) ||
      g_error_matches(error, WEBKIT_POLICY_ERROR, WEBKIT_POLICY_ERROR_FRAME_LOAD_INTERRUPTED_BY_POLICY_CHANGE) ||
      window->local)
    return FALSE;
  g_debug("window %s: showing the error page for %s: %s", window->label.c_str(), failed.c_str(),
          error ? error->message : "");
  show_error_page(*window, failed, ErrorPageCause::unreachable);
  return TRUE;
}

gboolean on_load_failed(WebKitWebView*, WebKitLoadEvent, const char* failing_uri, GError* error,
                        ShellWindow* window) {
  // Without an answer WebKit shows its own error page.
  return guarded("failed load", FALSE, [&] { return handle_load_failure(failing_uri, error, window); });
}

gboolean on_delete(GtkWidget*, GdkEvent*, ShellWindow* window) {
  // A close request that failed keeps the window: nothing of it is lost.
  return guarded("close request", TRUE, [&] {
    g_debug("window %s: close requested", window->label.c_str());
    const auto decision = window->shell->setup().on_close_requested(window->label);
    return decision == CloseDecision::prevent ? TRUE : FALSE;
  });
}

void on_destroy(GtkWidget*, ShellWindow* window) {
  g_debug("window %s destroyed", window->label.c_str());
  g_signal_handlers_disconnect_by_data(webkit_web_view_get_user_content_manager(window->view), window);
  g_signal_handlers_disconnect_by_data(window->view, window);
  guarded("window removal", [&] { window->shell->remove_window(window->label); });
}

} // namespace

void connect_window_signals(ShellWindow& window) {
  g_signal_connect(window.view, "decide-policy", G_CALLBACK(on_decide_policy), &window);
  g_signal_connect(window.view, "create", G_CALLBACK(on_create), &window);
  g_signal_connect(window.view, "load-changed", G_CALLBACK(on_load_changed), &window);
  g_signal_connect(window.view, "load-failed", G_CALLBACK(on_load_failed), &window);
  g_signal_connect(window.window, "delete-event", G_CALLBACK(on_delete), &window);
  g_signal_connect(window.window, "destroy", G_CALLBACK(on_destroy), &window);
}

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

// The window's web view with its scripts and settings: a floating reference for its container, or,
// for the prepared view, one already held by the window it comes with (set in `toplevel`).
WebKitWebView* GtkShell::make_view(ShellWindow& window, const WindowDescription& description, GtkWindow*& toplevel) {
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
    if (window.local) install_bridge(manager.get(), window, m_bridge_script);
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
  return view;
}

Status GtkShell::open_window(std::unique_ptr<ShellWindow> window, WindowDescription description,
                             ShellWindow* owner) {
  window->shell = this;
  window->trusted_origin = description.trusted_origin;

  GtkWindow* prepared_window = nullptr;
  window->view = make_view(*window, description, prepared_window);
  GtkWidget* view = GTK_WIDGET(window->view);
  if (!window->trusted_origin.empty()) m_web_app->attach(*window);

  GtkWidget* toplevel = prepared_window ? GTK_WIDGET(prepared_window) : gtk_window_new(GTK_WINDOW_TOPLEVEL);
  window->window = GTK_WINDOW(toplevel);
  gtk_window_set_title(window->window, description.title.c_str());
  // The X window's role (WM_WINDOW_ROLE) is its label: what the tests and window tools find it by.
  gtk_window_set_role(window->window, window->label.c_str());
  gtk_window_set_resizable(window->window, description.resizable);
  if (description.resizable) {
    gtk_window_set_default_size(window->window, description.inner_size.width, description.inner_size.height);
    // A realized window has its size already: the default applies to new windows only.
    if (prepared_window)
      gtk_window_resize(window->window, description.inner_size.width, description.inner_size.height);
  } else {
    gtk_widget_set_size_request(view, description.inner_size.width, description.inner_size.height);
  }
  if (description.min_inner_size) {
    GdkGeometry hints{};
    hints.min_width = description.min_inner_size->width;
    hints.min_height = description.min_inner_size->height;
    gtk_window_set_geometry_hints(window->window, nullptr, &hints, GDK_HINT_MIN_SIZE);
  }
  gtk_window_set_decorated(window->window, description.decorated);
  gtk_window_set_skip_taskbar_hint(window->window, description.skip_taskbar);
  if (!description.focus) {
    gtk_window_set_focus_on_map(window->window, FALSE);
    gtk_window_set_accept_focus(window->window, FALSE);
  }
  if (description.centered) gtk_window_set_position(window->window, GTK_WIN_POS_CENTER);
  if (owner) {
    gtk_window_set_transient_for(window->window, owner->window);
    gtk_window_set_destroy_with_parent(window->window, TRUE);
  }
  if (!prepared_window) {
    gtk_container_add(GTK_CONTAINER(toplevel), view);
    gtk_widget_show(view);
  }

  connect_window_signals(*window);
  connect_crash_recovery(*window);
  if (!window->local && window->handlers.navigation) install_navigation_guard(*window);
  const std::string address = window->local ? local_page_url(description.address) : description.address;
  ShellWindow& created = add_window(std::move(window));
  if (m_window_observer) m_window_observer(created);
  g_debug("window %s created (%s) on %s", created.label.c_str(), description.visible ? "visible" : "hidden",
          address.c_str());
  webkit_web_view_load_uri(created.view, address.c_str());
  startup_trace(created.label + " web view created");
  if (description.visible) {
    if (description.focus) gtk_window_present(created.window);
    else gtk_widget_show(toplevel);
  }
  return {};
}

} // namespace desktop::gtk
