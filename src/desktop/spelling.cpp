/*
 * Picks the client's language and its spelling dictionaries from a chosen language and the
 * system's locale name. The locale is first cut down to language and region, and only its language
 * part is compared with the client's.
 */
#include "desktop/spelling.hpp"

#include "desktop/language.hpp"

#include <array>
#include <utility>

namespace desktop {

namespace {

// The dictionary of each interface language where no region is known.
constexpr std::array<std::pair<std::string_view, std::string_view>, 6> dictionaries{{
    {"en", "en_US"}, {"de", "de_DE"}, {"fr", "fr_FR"}, {"es", "es_ES"}, {"it", "it_IT"}, {"ru", "ru_RU"},
}};

// "de_AT.UTF-8@euro" -> "de_AT"; nothing for the C and POSIX locales.
std::string locale_dictionary(std::string_view locale) {
  // Without a dot or an at sign the search gives npos, and substr then keeps the whole name.
  locale = locale.substr(0, locale.find_first_of(".@"));
  if (locale.empty() || locale == "C" || locale == "POSIX") return {};
  return std::string(locale);
}

// A name without a region, such as "de", comes back whole, and an empty one stays empty.
std::string language_of(std::string_view dictionary) { return std::string(dictionary.substr(0, dictionary.find('_'))); }

} // namespace

std::string client_language(const std::optional<std::string>& chosen, std::string_view system_locale) {
  if (chosen && is_supported_language(*chosen)) return *chosen;
  const std::string system = language_of(locale_dictionary(system_locale));
  return is_supported_language(system) ? system : "en";
}

std::vector<std::string> spelling_languages(std::string_view client_language, std::string_view system_locale) {
  std::vector<std::string> languages;
  for (const auto& [language, dictionary] : dictionaries)
    if (language == client_language) languages.emplace_back(dictionary);
  const std::string system = locale_dictionary(system_locale);
  // Only the language counts: for a client in "de", the system locale "de_AT.UTF-8" adds nothing
  // to "de_DE", while "pt_BR.UTF-8" adds "pt_BR".
  const bool other_language = language_of(system) != client_language;
  if (!system.empty() && other_language) languages.push_back(system);
  return languages;
}

} // namespace desktop
