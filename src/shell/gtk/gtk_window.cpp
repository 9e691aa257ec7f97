// Building a window from its description, and the signals through which it reports to the core.
#include "shell/gtk/gtk_shell.hpp"

#include "shell/error_page.hpp"
#include "shell/gtk/resources.hpp"

#include <string>

#undef G_LOG_DOMAIN
#define G_LOG_DOMAIN "Quorvale"

namespace desktop::gtk {

namespace {

std::string request_uri(WebKitNavigationAction* action) {
  const char* uri = webkit_uri_request_get_uri(webkit_navigation_action_get_request(action));
  return uri ? uri : "";
}

std::string error_page_address(const ShellWindow& window) {
  return window.shell->setup().context.local_scheme + "://localhost/load-error";
}

gboolean on_decide_policy(WebKitWebView*, WebKitPolicyDecision* decision, WebKitPolicyDecisionType type,
                          ShellWindow* window) {
  if (type == WEBKIT_POLICY_DECISION_TYPE_RESPONSE) return FALSE;
  auto* action =
      webkit_navigation_policy_decision_get_navigation_action(WEBKIT_NAVIGATION_POLICY_DECISION(decision));
  const std::string uri = request_uri(action);
  if (type == WEBKIT_POLICY_DECISION_TYPE_NEW_WINDOW_ACTION) {
    // The client never opens a second in-app window; the window's policy may send it elsewhere.
    g_debug("window %s: new window refused: %s", window->label.c_str(), uri.c_str());
    if (window->handlers.new_window) window->handlers.new_window(uri);
    webkit_policy_decision_ignore(decision);
    return TRUE;
  }
  // The shell's own error page is no navigation of the page's.
  if (window->loading_error_page && uri == error_page_address(*window)) return FALSE;
  if (!window->handlers.navigation) return FALSE;
  // WebKit asks for frames too and does not say which frame a navigation is for; a frame's
  // document load is neither a user gesture nor a link or form.
  const auto kind = webkit_navigation_action_get_navigation_type(action);
  const bool user_initiated = webkit_navigation_action_is_user_gesture(action) ||
                              kind == WEBKIT_NAVIGATION_TYPE_LINK_CLICKED ||
                              kind == WEBKIT_NAVIGATION_TYPE_FORM_SUBMITTED ||
                              kind == WEBKIT_NAVIGATION_TYPE_FORM_RESUBMITTED;
  if (window->handlers.navigation(Navigation{uri, user_initiated})) {
    webkit_policy_decision_use(decision);
  } else {
    g_debug("window %s: navigation refused: %s", window->label.c_str(), uri.c_str());
    webkit_policy_decision_ignore(decision);
  }
  return TRUE;
}

GtkWidget* on_create(WebKitWebView*, WebKitNavigationAction* action, ShellWindow* window) {
  const std::string uri = request_uri(action);
  g_debug("window %s: new window refused: %s", window->label.c_str(), uri.c_str());
  if (window->handlers.new_window) window->handlers.new_window(uri);
  return nullptr;
}

void on_load_changed(WebKitWebView* view, WebKitLoadEvent event, ShellWindow* window) {
  if (event != WEBKIT_LOAD_STARTED && event != WEBKIT_LOAD_FINISHED) return;
  const char* raw = webkit_web_view_get_uri(view);
  const std::string uri = raw ? raw : "";
  if (event == WEBKIT_LOAD_FINISHED) {
    window->loading_error_page = false;
    // A failed load reports its end right after the failure: that is no page of anyone's.
    if (window->load_failed) {
      window->load_failed = false;
      g_debug("window %s: load failed %s", window->label.c_str(), uri.c_str());
      return;
    }
  }
  g_debug("window %s: load %s %s", window->label.c_str(), event == WEBKIT_LOAD_STARTED ? "started" : "finished",
          uri.c_str());
  if (window->handlers.page_load)
    window->handlers.page_load(event == WEBKIT_LOAD_STARTED ? LoadEvent::started : LoadEvent::finished, uri);
}

gboolean on_load_failed(WebKitWebView* view, WebKitLoadEvent, const char* failing_uri, GError* error,
                        ShellWindow* window) {
  window->load_failed = true;
  const std::string failed = failing_uri ? failing_uri : "";
  // Refused and interrupted loads leave the page as it was.
  if (g_error_matches(error, WEBKIT_NETWORK_ERROR, WEBKIT_NETWORK_ERROR_CANCELLED) ||
      g_error_matches(error, WEBKIT_POLICY_ERROR, WEBKIT_POLICY_ERROR_FRAME_LOAD_INTERRUPTED_BY_POLICY_CHANGE) ||
      window->local)
    return FALSE;
  g_debug("window %s: showing the error page for %s: %s", window->label.c_str(), failed.c_str(),
          error ? error->message : "");
  const std::string page = load_error_page(resources::load_error, window->language, failed);
  window->loading_error_page = true;
  webkit_web_view_load_alternate_html(view, page.c_str(), error_page_address(*window).c_str(), nullptr);
  return TRUE;
}

gboolean on_delete(GtkWidget*, GdkEvent*, ShellWindow* window) {
  g_debug("window %s: close requested", window->label.c_str());
  const auto decision = window->shell->setup().on_close_requested(window->label);
  return decision == CloseDecision::prevent ? TRUE : FALSE;
}

void on_destroy(GtkWidget*, ShellWindow* window) {
  g_debug("window %s destroyed", window->label.c_str());
  g_signal_handlers_disconnect_by_data(webkit_web_view_get_user_content_manager(window->view), window);
  g_signal_handlers_disconnect_by_data(window->view, window);
  window->shell->forget_window(window->label);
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

WebKitUserContentManager* GtkShell::content_manager_for(const WindowDescription& description) {
  WebKitUserContentManager* manager = webkit_user_content_manager_new();
  for (const auto& source : description.init_scripts) {
    WebKitUserScript* script =
        webkit_user_script_new(source.c_str(), WEBKIT_USER_CONTENT_INJECT_TOP_FRAME,
                               WEBKIT_USER_SCRIPT_INJECT_AT_DOCUMENT_START, nullptr, nullptr);
    webkit_user_content_manager_add_script(manager, script);
    webkit_user_script_unref(script);
  }
  return manager;
}

Status GtkShell::create_window(WindowDescription description) {
  if (find(description.label)) return std::unexpected("a window labelled " + description.label + " already exists");
  ShellWindow* owner = description.owner.empty() ? nullptr : find(description.owner);
  if (!description.owner.empty() && !owner) return std::unexpected("owner window not found: " + description.owner);

  auto window = std::make_unique<ShellWindow>();
  window->shell = this;
  window->label = description.label;
  window->local = description.content == Content::packed_page;
  window->handlers = std::move(description.handlers);
  window->language = description.language;

  auto manager = GObjectPtr<WebKitUserContentManager>::adopt(content_manager_for(description));
  if (window->local) install_bridge(manager.get(), *window, m_bridge_script, m_setup.context.local_scheme);

  // The local windows share one web process; the service window keeps its own.
  WebKitWebView* related = nullptr;
  if (window->local)
    for (auto& [label, other] : m_windows)
      if (other->local) related = other->view;
  GtkWidget* view = related ? GTK_WIDGET(g_object_new(WEBKIT_TYPE_WEB_VIEW, "related-view", related,
                                                      "user-content-manager", manager.get(), nullptr))
                            : GTK_WIDGET(g_object_new(WEBKIT_TYPE_WEB_VIEW, "web-context", m_context.get(),
                                                      "user-content-manager", manager.get(), nullptr));
  window->view = WEBKIT_WEB_VIEW(view);
  WebKitSettings* settings = webkit_web_view_get_settings(window->view);
  webkit_settings_set_enable_javascript(settings, TRUE);
  webkit_settings_set_enable_developer_extras(settings, FALSE);

  GtkWidget* toplevel = gtk_window_new(GTK_WINDOW_TOPLEVEL);
  window->window = GTK_WINDOW(toplevel);
  gtk_window_set_title(window->window, description.title.c_str());
  gtk_window_set_resizable(window->window, description.resizable);
  if (description.resizable) {
    gtk_window_set_default_size(window->window, description.inner_size.width, description.inner_size.height);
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
  gtk_container_add(GTK_CONTAINER(toplevel), view);
  gtk_widget_show(view);

  connect_window_signals(*window);
  const std::string address = window->local ? m_setup.context.local_scheme + "://localhost/" + description.address
                                            : description.address;
  ShellWindow& created = *window;
  m_windows.emplace(description.label, std::move(window));
  g_debug("window %s created (%s) on %s", created.label.c_str(), description.visible ? "visible" : "hidden",
          address.c_str());
  webkit_web_view_load_uri(created.view, address.c_str());
  if (description.visible) {
    if (description.focus) gtk_window_present(created.window);
    else gtk_widget_show(toplevel);
  }
  return {};
}

} // namespace desktop::gtk
