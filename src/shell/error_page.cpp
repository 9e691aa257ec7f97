/*
 * Builds the error page by filling the template's marks with texts in the client's language and
 * the address that failed. Texts and address are escaped first, and each mark is then replaced
 * wherever it occurs in one working copy of the template.
 */
#include "shell/error_page.hpp"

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

// The search resumes behind the inserted value, so a value that contains its own token cannot loop
// forever.
void fill(std::string& page, std::string_view token, const std::string& value) {
  for (auto at = page.find(token); at != std::string::npos; at = page.find(token, at + value.size()))
    page.replace(at, token.size(), value);
}

} // namespace

std::string load_error_page(std::string_view page_template, const std::optional<std::string>& language,
                            std::string_view failing_url) {
  // With no language, or one that matches no entry exactly, such as "de-AT", the first entry stays
  // chosen, so English has to remain first.
  const ErrorTexts* chosen = &texts[0];
  for (const auto& entry : texts)
    if (language && entry.language == *language) chosen = &entry;
  std::string page(page_template);
  fill(page, "@LANG@", std::string(chosen->language));
  fill(page, "@TITLE@", escape_html(chosen->title));
  fill(page, "@MESSAGE@", escape_html(chosen->message));
  fill(page, "@RETRY@", escape_html(chosen->retry));
  // Filled last, so that a token inside the address, such as "@TITLE@", stays as text instead of
  // being replaced.
  fill(page, "@ADDRESS@", escape_html(failing_url));
  return page;
}

} // namespace desktop
