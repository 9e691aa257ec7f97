// The page a window on an external address shows when its page cannot be reached, in the client's
// language. Portable: both shells fill the same template.
#include "shell/common/error_page.hpp"

#include "desktop/tokens.hpp"

#include <array>

namespace desktop {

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

// The five characters HTML gives a meaning in text and in quoted attributes.
std::string escape_html(std::string_view text) {
  std::string out;
  for (const char c : text) {
    switch (c) {
    case '&': out += "&amp;"; break;
    case '<': out += "&lt;"; break;
    case '>': out += "&gt;"; break;
    case '"': out += "&quot;"; break;
    case '\'': out += "&#39;"; break;
    default: out += c;
    }
  }
  return out;
}

} // namespace

std::string load_error_page(std::string_view page_template, const std::optional<std::string>& language,
                            std::string_view failing_url) {
  const ErrorTexts* chosen = &texts[0];
  for (const auto& entry : texts)
    if (language && entry.language == *language) chosen = &entry;
  const std::string title = escape_html(chosen->title), message = escape_html(chosen->message),
                    retry = escape_html(chosen->retry), address = escape_html(failing_url);
  const Replacement replacements[] = {
      {"@LANG@", chosen->language}, {"@TITLE@", title},     {"@MESSAGE@", message},
      {"@RETRY@", retry},           {"@ADDRESS@", address},
  };
  return replace_tokens(page_template, replacements);
}

} // namespace desktop
