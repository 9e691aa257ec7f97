// The page a window on an external address shows when its page cannot be reached, in the client's
// language. Portable: both shells fill the same template.
#include "shell/common/error_page.hpp"

#include "desktop/tokens.hpp"
#include "shell/common/shell_resources.hpp"

#include <algorithm>
#include <array>

namespace desktop {

namespace {

struct ErrorTexts {
  std::string_view language, title, message, retry;
  std::string_view later; // the next attempt's time in place of "{time}" (minutes:seconds)
  std::string_view now;   // while the attempt is made
};

constexpr std::array<ErrorTexts, 6> texts{{
    {"en", "Quorvale cannot be reached", "Check your internet connection, then try again.", "Try again",
     "Trying again by itself in {time}", "Trying again…"},
    {"de", "Quorvale ist nicht erreichbar", "Prüfe deine Internetverbindung und versuche es dann erneut.",
     "Erneut versuchen", "Neuer Versuch von selbst in {time}", "Neuer Versuch…"},
    {"fr", "Impossible de joindre Quorvale", "Vérifiez votre connexion Internet, puis réessayez.", "Réessayer",
     "Nouvel essai automatique dans {time}", "Nouvel essai…"},
    {"es", "No se puede acceder a Quorvale", "Comprueba tu conexión a Internet e inténtalo de nuevo.",
     "Reintentar", "Nuevo intento automático en {time}", "Reintentando…"},
    {"it", "Impossibile raggiungere Quorvale", "Controlla la connessione Internet, poi riprova.", "Riprova",
     "Nuovo tentativo automatico tra {time}", "Nuovo tentativo…"},
    {"ru", "Quorvale недоступен", "Проверьте подключение к Интернету и повторите попытку.", "Повторить",
     "Автоматическая повторная попытка через {time}", "Повторная попытка…"},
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

// The paragraph that says when the next attempt is, with its countdown; written as the script
// would write it at once, so that a page whose script does not run still says it.
std::string next_attempt_line(const ErrorTexts& texts, std::chrono::seconds wait, std::string_view script) {
  const long long seconds = std::max<long long>(0, wait.count());
  std::string time = std::to_string(seconds / 60) + ":";
  if (seconds % 60 < 10) time += "0";
  time += std::to_string(seconds % 60);
  const Replacement at[] = {{"{time}", time}};
  const std::string shown = seconds > 0 ? replace_tokens(texts.later, at) : std::string(texts.now);
  return "<p id=\"next-attempt\" role=\"status\" data-seconds=\"" + std::to_string(seconds) + "\" data-later=\"" +
         escape_html(texts.later) + "\" data-now=\"" + escape_html(texts.now) + "\">" + escape_html(shown) +
         "</p>\n<script>" + std::string(script) + "</script>";
}

} // namespace

std::string load_error_page(std::string_view page_template, const std::optional<std::string>& language,
                            std::string_view failing_url, std::optional<std::chrono::seconds> next_attempt,
                            std::string_view countdown_script) {
  const ErrorTexts* chosen = &texts[0];
  for (const auto& entry : texts)
    if (language && entry.language == *language) chosen = &entry;
  const std::string title = escape_html(chosen->title), message = escape_html(chosen->message),
                    retry = escape_html(chosen->retry), address = escape_html(failing_url);
  const std::string next = next_attempt ? next_attempt_line(*chosen, *next_attempt, countdown_script) : "";
  const Replacement replacements[] = {
      {"@LANG@", chosen->language}, {"@TITLE@", title},     {"@MESSAGE@", message},
      {"@RETRY@", retry},           {"@ADDRESS@", address}, {"@NEXT_ATTEMPT@", next},
  };
  return replace_tokens(page_template, replacements);
}

std::string error_page_html(const std::optional<std::string>& language, std::string_view failing_url,
                            std::optional<std::chrono::seconds> next_attempt) {
  return load_error_page(shell_resources::load_error, language, failing_url, next_attempt,
                         shell_resources::error_countdown);
}

} // namespace desktop
