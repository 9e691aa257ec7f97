#include "shell/gtk/prepared_view.hpp"

#include <gtk/gtk.h>

#include <utility>

namespace desktop::gtk {

namespace {

std::string escaped(const std::string& text) {
  gchar* escaped = g_markup_escape_text(text.c_str(), static_cast<gssize>(text.size()));
  std::string result = escaped;
  g_free(escaped);
  return result;
}

} // namespace

PreparedView::~PreparedView() {
  if (m_prepared) gtk_widget_destroy(GTK_WIDGET(m_prepared->window));
}

void PreparedView::prepare(WebKitWebContext* context, const std::string& origin) {
  auto* view = WEBKIT_WEB_VIEW(g_object_new(WEBKIT_TYPE_WEB_VIEW, "web-context", context, nullptr));
  // Realizing a web view's window sets up its drawing, tens of milliseconds that would otherwise
  // come between the service window's first request and its answer to the page's navigation.
  GtkWidget* window = gtk_window_new(GTK_WINDOW_TOPLEVEL);
  gtk_container_add(GTK_CONTAINER(window), GTK_WIDGET(view));
  gtk_widget_show(GTK_WIDGET(view));
  gtk_widget_realize(window);
  m_prepared = Prepared{.view = view, .window = GTK_WINDOW(window)};
  // A blank document that only opens the connection starts the view's page in its web process.
  // The service's first address replaces it in the history, as it replaces any first blank page.
  webkit_settings_set_enable_javascript(webkit_web_view_get_settings(view), FALSE);
  const std::string html = "<link rel=\"preconnect\" href=\"" + escaped(origin) + "\">";
  g_signal_connect(view, "load-changed", G_CALLBACK(on_load_changed), this);
  webkit_web_view_load_html(view, html.c_str(), nullptr);
  g_debug("web view prepared for %s", origin.c_str());
}

void PreparedView::on_load_changed(WebKitWebView* view, WebKitLoadEvent event, gpointer self) {
  // A blank document fails only when its web process does; then the view is not ready either.
  if (event != WEBKIT_LOAD_FINISHED) return;
  auto& prepared = static_cast<PreparedView*>(self)->m_prepared;
  if (prepared && prepared->view == view) prepared->ready = true;
}

std::optional<PreparedView::Prepared> PreparedView::take() {
  if (m_prepared)
    g_signal_handlers_disconnect_by_func(m_prepared->view, reinterpret_cast<gpointer>(on_load_changed), this);
  return std::exchange(m_prepared, std::nullopt);
}

} // namespace desktop::gtk
