// Turning a window into a web application's window: calls, permissions, notifications, spelling.
#include "shell/gtk/web_app.hpp"

#include "shell/callback_barrier.hpp"
#include "shell/gtk/gtk_shell.hpp"
#include "shell/gtk/permissions.hpp"
#include "shell/gtk/resources.hpp"
#include "shell/gtk/script_world.hpp"

#include "desktop/spelling.hpp"
#include "quorvale/build_config.hpp"

#include <string>
#include <vector>

namespace desktop::gtk {

namespace {

gboolean on_context_menu(WebKitWebView*, WebKitContextMenu* menu, GdkEvent*, WebKitHitTestResult*,
                         ShellWindow* window) {
  guarded("context menu", [&] {
    int guesses = 0;
    for (GList* item = webkit_context_menu_get_items(menu); item; item = item->next)
      if (webkit_context_menu_item_get_stock_action(WEBKIT_CONTEXT_MENU_ITEM(item->data)) ==
          WEBKIT_CONTEXT_MENU_ACTION_SPELLING_GUESS)
        ++guesses;
    if (guesses) {
      g_debug("window %s: context menu: %d spelling suggestions", window->label.c_str(), guesses);
      window->shell->report({"spelling-suggestions", window->label, std::to_string(guesses)});
    }
  });
  return FALSE;
}

constexpr const char* editing_handler = "quorvaleEditing";
constexpr const char* editing_world = "quorvale-editing";

void on_editing(WebKitUserContentManager*, WebKitJavascriptResult*, ShellWindow* window) {
  guarded("text field focus", [&] { window->shell->web_app().load_spelling(*window); });
}

// The window hears when one of its pages' text fields first gets the focus: only the script in the
// shell's own world can post to the handler, and all it can ask for is the dictionaries.
void watch_editing(ShellWindow& window) {
  add_world_script(window, resources::editing_watch, WEBKIT_USER_CONTENT_INJECT_ALL_FRAMES, editing_world,
                   editing_handler, G_CALLBACK(on_editing));
}

// Dictionaries for the client's language as a window with `chosen` would have it.
std::vector<std::string> window_spelling(const std::optional<std::string>& chosen) {
  const char* locale = g_get_language_names()[0];
  return spelling_languages(client_language(chosen, locale), locale);
}

} // namespace

WebAppServices::WebAppServices(GtkShell& shell, WebKitWebContext* context)
    : m_shell(shell), m_context(context),
      m_notifications(shell, std::string(build::product_name), std::string(build::app_id)) {
  connect_notification_permissions(*this);
}

void WebAppServices::attach(ShellWindow& window) {
  WebKitSettings* settings = webkit_web_view_get_settings(window.view);
  webkit_settings_set_enable_webrtc(settings, TRUE);
  webkit_settings_set_enable_media_stream(settings, TRUE);
  g_signal_connect(window.view, "context-menu", G_CALLBACK(on_context_menu), &window);
  watch_editing(window);
  check_spelling(window_spelling(window.language));
  std::string listed;
  for (const auto& language : m_spelling) listed += " " + language;
  g_debug("spelling checked in%s", listed.c_str());
  window.shell->report({"spelling-languages", window.label, listed.empty() ? listed : listed.substr(1)});
}

void WebAppServices::load_spelling(ShellWindow& window) {
  if (m_spelling_loaded) return;
  m_spelling_loaded = true;
  apply_spelling();
  std::string listed;
  for (const auto& language : m_applied) listed += " " + language;
  window.shell->report({"spelling-loaded", window.label, listed.empty() ? listed : listed.substr(1)});
}

// Spelling is a setting of the whole web context (the local pages have no text fields to check).
// The dictionaries take several megabytes and tens of milliseconds to load: they come when a text
// field first has the focus, and once for a list.
void WebAppServices::check_spelling(std::vector<std::string> languages) {
  if (languages == m_spelling) return;
  m_spelling = std::move(languages);
  if (m_spelling_loaded) apply_spelling();
}

void WebAppServices::apply_spelling() {
  if (m_spelling == m_applied) return;
  std::vector<const char*> names;
  for (const auto& language : m_spelling) names.push_back(language.c_str());
  names.push_back(nullptr);
  webkit_web_context_set_spell_checking_enabled(m_context, TRUE);
  webkit_web_context_set_spell_checking_languages(m_context, names.data());
  m_applied = m_spelling;
  g_debug("spelling dictionaries loaded");
}

} // namespace desktop::gtk
