#include "desktop/downloads/names.hpp"

#include "desktop/platform.hpp"
#include "desktop/text.hpp"

#include <cstdint>
#include <system_error>

namespace desktop {

namespace {

constexpr std::string_view replacement_character = "\xEF\xBF\xBD";

// The length of the well-formed UTF-8 sequence at `pos`, or 0 when there is none.
std::size_t sequence_length_at(std::string_view bytes, std::size_t pos) {
  const auto lead = static_cast<unsigned char>(bytes[pos]);
  const std::size_t length = lead < 0x80 ? 1 : lead < 0xE0 ? 2 : lead < 0xF0 ? 3 : 4;
  if (pos + length > bytes.size()) return 0;
  return text::is_valid_utf8(bytes.substr(pos, length)) ? length : 0;
}

std::string valid_utf8(std::string_view bytes) {
  std::string out;
  out.reserve(bytes.size());
  for (std::size_t pos = 0; pos < bytes.size();) {
    if (const auto length = sequence_length_at(bytes, pos)) {
      out.append(bytes.substr(pos, length));
      pos += length;
      continue;
    }
    // One replacement per broken sequence: the lead byte and the continuation bytes after it.
    out.append(replacement_character);
    ++pos;
    while (pos < bytes.size() && (static_cast<unsigned char>(bytes[pos]) & 0xC0) == 0x80 &&
           !sequence_length_at(bytes, pos))
      ++pos;
  }
  return out;
}

bool is_replaced(std::string_view character) {
  if (character.size() == 1) {
    const auto c = static_cast<unsigned char>(character[0]);
    return c < 0x20 || c == 0x7F || std::string_view("/\\<>:\"|?*").find(character[0]) != std::string_view::npos;
  }
  // The C1 controls, U+0080 to U+009F.
  return character.size() == 2 && static_cast<unsigned char>(character[0]) == 0xC2 &&
         static_cast<unsigned char>(character[1]) < 0xA0;
}

// The longest prefix of valid UTF-8 `text` of at most `limit` bytes that ends on a character boundary.
std::string_view cut_at_boundary(std::string_view text, std::size_t limit) {
  if (text.size() <= limit) return text;
  std::size_t end = limit;
  while (end > 0 && (static_cast<unsigned char>(text[end]) & 0xC0) == 0x80) --end;
  return text.substr(0, end);
}

// An extension worth keeping when a long name is cut: short, and not the whole name.
constexpr std::size_t max_kept_extension_bytes = 32;

std::string shorten(const std::string& name) {
  if (name.size() <= max_download_name_bytes) return name;
  const auto dot = name.rfind('.');
  if (dot != std::string::npos && dot > 0 && name.size() - dot <= max_kept_extension_bytes) {
    const std::string_view extension = std::string_view(name).substr(dot);
    return std::string(cut_at_boundary(name, max_download_name_bytes - extension.size())) + std::string(extension);
  }
  return std::string(cut_at_boundary(name, max_download_name_bytes));
}

std::string_view trim(std::string_view name) {
  while (!name.empty() && (name.front() == '.' || name.front() == ' ')) name.remove_prefix(1);
  while (!name.empty() && name.back() == ' ') name.remove_suffix(1);
  return name;
}

// Any entry at `path`, a dangling link included: the web view would write through a link. A folder
// that is not one (a path through a regular file) cannot be looked into.
std::expected<bool, std::string> entry_exists(const std::filesystem::path& path) {
  std::error_code error;
  const auto status = std::filesystem::symlink_status(path, error);
  if (status.type() == std::filesystem::file_type::not_found && error != std::errc::not_a_directory) return false;
  if (error) return std::unexpected(error.message());
  return true;
}

} // namespace

std::filesystem::path path_from_text(std::string_view text) {
  return std::filesystem::path(std::u8string(text.begin(), text.end()));
}

std::string path_text(const std::filesystem::path& path) { return valid_utf8(platform::native_path_text(path)); }

std::string safe_file_name(std::string_view suggested) {
  const std::string text = valid_utf8(suggested);
  std::string cleaned;
  for (std::size_t pos = 0; pos < text.size();) {
    const auto length = sequence_length_at(text, pos);
    const std::string_view character(text.data() + pos, length);
    if (is_replaced(character)) cleaned += '_';
    else cleaned.append(character);
    pos += length;
  }
  // Cutting can leave blanks at the new end; trimming again cannot make the name longer.
  std::string name(trim(shorten(std::string(trim(cleaned)))));
  return name.empty() ? std::string(default_download_name) : name;
}

std::expected<std::filesystem::path, std::string> unique_destination(const std::filesystem::path& folder,
                                                                     const std::filesystem::path& proposed,
                                                                     const std::set<std::filesystem::path>& reserved) {
  const auto file_name = proposed.filename();
  std::filesystem::path candidate = folder / (file_name.empty() ? path_from_text(default_download_name) : file_name);
  const std::string stem = path_text(candidate.stem());
  const std::string extension = path_text(candidate.extension());
  std::uint32_t n = 1;
  while (true) {
    if (!reserved.contains(candidate)) {
      const auto exists = entry_exists(candidate);
      if (!exists) return std::unexpected(exists.error());
      if (!*exists) return candidate;
    }
    if (n == 0) return std::unexpected(std::string("no free file name left"));
    candidate = folder / path_from_text(stem + " (" + std::to_string(n) + ")" + extension);
    ++n;
  }
}

} // namespace desktop
