#include "desktop/page_scripts.hpp"

#include <nlohmann/json.hpp>

namespace desktop {

std::string language_seed_script(std::string_view code) {
  static constexpr std::string_view token = "\"@QUORVALE_SEED_LANGUAGE@\"";
  std::string script(page_scripts::language_seed);
  // JSON string syntax is JavaScript string syntax; ASCII-only output also keeps line separators out.
  const std::string literal = nlohmann::json(std::string(code)).dump(-1, ' ', /*ensure_ascii=*/true, nlohmann::json::error_handler_t::replace);
  if (const auto at = script.find(token); at != std::string::npos) script.replace(at, token.size(), literal);
  return script;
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
