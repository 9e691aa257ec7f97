#include "shell/gtk/prepared_view.hpp"

#include "shell/callback_barrier.hpp"

#include <gtk/gtk.h>

#undef G_LOG_DOMAIN
#define G_LOG_DOMAIN "Quorvale"

namespace desktop::gtk {

namespace {

std::string escaped(const std::string& text) {
  gchar* escaped = g_markup_escape_text(text.c_str(), static_cast<gssize>(text.size()));
  std::string result = escaped;
  g_free(escaped);
  return result;
}

// The warm-up page has done its work once loaded (or failed): it goes, its web process stays for
// the prepared view, which shares it.
void on_warm_up_load_changed(WebKitWebView* page, WebKitLoadEvent event, gpointer) {
  guarded("ending the warm-up page", [&] {
    if (event != WEBKIT_LOAD_FINISHED) return;
    g_signal_handlers_disconnect_by_func(page, reinterpret_cast<gpointer>(on_warm_up_load_changed), nullptr);
    g_idle_add_full(
        G_PRIORITY_LOW,
        [](gpointer data) -> gboolean {
          gtk_widget_destroy(GTK_WIDGET(data));
          g_object_unref(data);
          return G_SOURCE_REMOVE;
        },
        page, nullptr);
  });
}

} // namespace

void PreparedView::prepare(WebKitWebContext* context, const std::string& origin) {
  auto* view = WEBKIT_WEB_VIEW(g_object_ref_sink(g_object_new(WEBKIT_TYPE_WEB_VIEW, "web-context", context, nullptr)));
  m_view = GObjectPtr<WebKitWebView>::adopt(view);
  auto* page = WEBKIT_WEB_VIEW(g_object_ref_sink(g_object_new(WEBKIT_TYPE_WEB_VIEW, "related-view", view, nullptr)));
  webkit_settings_set_enable_javascript(webkit_web_view_get_settings(page), FALSE);
  g_signal_connect(page, "load-changed", G_CALLBACK(on_warm_up_load_changed), nullptr);
  const std::string html = "<link rel=\"preconnect\" href=\"" + escaped(origin) + "\">";
  webkit_web_view_load_html(page, html.c_str(), nullptr);
  g_debug("web view prepared for %s", origin.c_str());
}

GObjectPtr<WebKitWebView> PreparedView::take() { return std::move(m_view); }

} // namespace desktop::gtk
