// Which dictionaries check the spelling in the service's text fields.
#pragma once

#include <optional>
#include <string>
#include <string_view>
#include <vector>

namespace desktop {

// The client's language: the one chosen for the service window, else the system's when it is one
// of the six, else English. `system_locale` is a POSIX locale name ("de_AT.UTF-8", "C").
std::string client_language(const std::optional<std::string>& chosen, std::string_view system_locale);

// The client's language, plus the system's when that is another language: at most two, since every
// dictionary slows down the context menu. Dictionary names as hunspell's ("en_US", "pt_BR").
std::vector<std::string> spelling_languages(std::string_view client_language, std::string_view system_locale);

} // namespace desktop
