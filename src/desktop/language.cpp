#include "desktop/language.hpp"

#include "desktop/platform.hpp"
#include "desktop/text.hpp"

#include <algorithm>
#include <array>
#include <fstream>

namespace desktop {

bool is_supported_language(std::string_view code) {
  return std::ranges::find(supported_languages, code) != supported_languages.end();
}

std::optional<std::string> stored_language_in(const std::filesystem::path& folder) {
  std::ifstream in(folder / language_file_name, std::ios::binary);
  if (!in) return std::nullopt;
  // The file holds a two-letter code; a megabyte is far beyond any sensible content. Only what the
  // file holds is read, a little at a time, and reading stops once it passes the megabyte.
  constexpr std::size_t largest_file = std::size_t{1} << 20;
  std::string content;
  std::array<char, 4096> chunk;
  while (content.size() <= largest_file) {
    in.read(chunk.data(), chunk.size());
    if (in.gcount() == 0) break;
    content.append(chunk.data(), static_cast<std::size_t>(in.gcount()));
  }
  if (in.bad()) return std::nullopt;
  if (content.size() > largest_file || !text::is_valid_utf8(content)) return std::nullopt;
  const auto value = text::trim_white_space(content);
  if (!is_supported_language(value)) return std::nullopt;
  return std::string(value);
}

std::optional<std::string> stored_language() {
  const auto executable = platform::executable_path();
  if (!executable || !executable->has_parent_path()) return std::nullopt;
  return stored_language_in(executable->parent_path());
}

} // namespace desktop
