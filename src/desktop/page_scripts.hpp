// The scripts the service window runs in the service's pages. Their texts are the files of
// src/page_scripts, compiled in at build time with the service origin and version written in.
#pragma once

#include <optional>
#include <string>
#include <string_view>
#include <vector>

namespace desktop {

namespace page_scripts {
extern const std::string_view client_description;
extern const std::string_view install_controls;
extern const std::string_view desktop_version_label;
extern const std::string_view translation_limits;
extern const std::string_view music_playlists;
extern const std::string_view language_seed;
} // namespace page_scripts

// The language seed for a code, the code embedded as a JavaScript string literal.
std::string language_seed_script(std::string_view code);

// The scripts in their registration order; the seed only when there is a language.
std::vector<std::string> service_page_scripts(const std::optional<std::string>& language);

} // namespace desktop
