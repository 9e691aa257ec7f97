#include "desktop/page_scripts.hpp"

#include "desktop/tokens.hpp"

#include <nlohmann/json.hpp>

namespace desktop {

std::string language_seed_script(std::string_view code) {
  // JSON string syntax is JavaScript string syntax; ASCII-only output also keeps line separators out.
  const std::string literal = nlohmann::json(std::string(code)).dump(-1, ' ', /*ensure_ascii=*/true, nlohmann::json::error_handler_t::replace);
  // The token is written as a string literal, so the page script is valid JavaScript as it is.
  const Replacement seed[] = {{"\"@QUORVALE_SEED_LANGUAGE@\"", literal}};
  return replace_tokens(page_scripts::language_seed, seed);
}

std::vector<std::string> service_page_scripts(const std::optional<std::string>& language) {
  std::vector<std::string> scripts{
      std::string(page_scripts::client_description), std::string(page_scripts::install_controls),
      std::string(page_scripts::desktop_version_label), std::string(page_scripts::translation_limits),
      std::string(page_scripts::music_playlists)};
  if (language) scripts.push_back(language_seed_script(*language));
  return scripts;
}

} // namespace desktop
