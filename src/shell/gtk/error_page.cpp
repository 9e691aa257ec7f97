// The page the service window shows when the service cannot be reached, in the client's language.
#include "shell/gtk/error_page.hpp"

#include "desktop/config.hpp"
#include "desktop/tokens.hpp"
#include "shell/gtk/resources.hpp"

#include <array>

namespace desktop::gtk {

namespace {

struct ErrorTexts {
  std::string_view language, title, message, retry;
};

constexpr std::array<ErrorTexts, 6> texts{{
    {"en", "Quorvale cannot be reached", "Check your internet connection, then try again.", "Try again"},
    {"de", "Quorvale ist nicht erreichbar", "Prüfe deine Internetverbindung und versuche es dann erneut.",
     "Erneut versuchen"},
    {"fr", "Impossible de joindre Quorvale", "Vérifiez votre connexion Internet, puis réessayez.", "Réessayer"},
    {"es", "No se puede acceder a Quorvale", "Comprueba tu conexión a Internet e inténtalo de nuevo.",
     "Reintentar"},
    {"it", "Impossibile raggiungere Quorvale", "Controlla la connessione Internet, poi riprova.", "Riprova"},
    {"ru", "Quorvale недоступен", "Проверьте подключение к Интернету и повторите попытку.", "Повторить"},
}};

std::string escape_html(std::string_view text) {
  gchar* escaped = g_markup_escape_text(text.data(), static_cast<gssize>(text.size()));
  std::string out(escaped);
  g_free(escaped);
  return out;
}

} // namespace

std::string load_error_page(const std::optional<std::string>& language, std::string_view failing_url) {
  const ErrorTexts* chosen = &texts[0];
  for (const auto& entry : texts)
    if (language && entry.language == *language) chosen = &entry;
  const std::string title = escape_html(chosen->title), message = escape_html(chosen->message),
                    retry = escape_html(chosen->retry), address = escape_html(failing_url);
  const Replacement replacements[] = {
      {"@LANG@", chosen->language}, {"@TITLE@", title},     {"@MESSAGE@", message},
      {"@RETRY@", retry},           {"@ADDRESS@", address},
  };
  return replace_tokens(resources::load_error, replacements);
}

std::string error_page_address() { return local_page_url("load-error"); }

void show_error_page(ShellWindow& window, std::string_view failing_url) {
  const std::string page = load_error_page(window.language, failing_url);
  window.error_page_retry = std::string(failing_url);
  window.loading_error_page = true;
  webkit_web_view_load_alternate_html(window.view, page.c_str(), error_page_address().c_str(), nullptr);
}

} // namespace desktop::gtk
