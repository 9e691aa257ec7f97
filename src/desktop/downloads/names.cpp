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

std::string_view trim(std::string_view name, FileNameRules rules) {
  while (!name.empty() && (name.front() == '.' || name.front() == ' ')) name.remove_prefix(1);
  while (!name.empty() && (name.back() == ' ' || (rules == FileNameRules::ntfs && name.back() == '.')))
    name.remove_suffix(1);
  return name;
}

// The code points of valid UTF-8 text.
std::u32string code_points(std::string_view text) {
  std::u32string out;
  for (std::size_t pos = 0; pos < text.size();) {
    const auto lead = static_cast<unsigned char>(text[pos]);
    const std::size_t length = lead < 0x80 ? 1 : lead < 0xE0 ? 2 : lead < 0xF0 ? 3 : 4;
    char32_t c = length == 1 ? lead : length == 2 ? lead & 0x1F : length == 3 ? lead & 0x0F : lead & 0x07;
    for (std::size_t i = 1; i < length && pos + i < text.size(); ++i)
      c = (c << 6) | (static_cast<unsigned char>(text[pos + i]) & 0x3F);
    out.push_back(c);
    pos += length;
  }
  return out;
}

// The upper-case letter NTFS's table gives for `c`, for the scripts named in names.hpp.
char32_t ntfs_upper(char32_t c) {
  const auto pair_lower_odd = [](char32_t c) { return (c & 1) ? c - 1 : c; };
  const auto pair_lower_even = [](char32_t c) { return (c & 1) ? c : c - 1; };
  if (c >= U'a' && c <= U'z') return c - 32;
  if (c < 0x80) return c;
  if (c == 0xB5) return 0x39C;                                   // micro sign
  if (c >= 0xE0 && c <= 0xFE && c != 0xF7) return c - 32;        // Latin-1
  if (c == 0xFF) return 0x178;
  if (c >= 0x100 && c <= 0x12F) return pair_lower_odd(c);        // Latin Extended-A
  if (c == 0x131) return U'I';
  if (c >= 0x132 && c <= 0x137) return pair_lower_odd(c);
  if (c >= 0x139 && c <= 0x148) return pair_lower_even(c);
  if (c >= 0x14A && c <= 0x177) return pair_lower_odd(c);
  if (c >= 0x179 && c <= 0x17E) return pair_lower_even(c);
  if (c == 0x17F) return U'S';
  if (c == 0x3AC) return 0x386;                                   // Greek
  if (c >= 0x3AD && c <= 0x3AF) return c - 37;
  if (c == 0x3C2) return 0x3A3;
  if (c >= 0x3B1 && c <= 0x3CB) return c - 32;
  if (c == 0x3CC) return 0x38C;
  if (c >= 0x3CD && c <= 0x3CE) return c - 63;
  if (c >= 0x430 && c <= 0x44F) return c - 32;                   // Cyrillic
  if (c >= 0x450 && c <= 0x45F) return c - 80;
  if ((c >= 0x460 && c <= 0x481) || (c >= 0x48A && c <= 0x4BF)) return pair_lower_odd(c);
  if (c >= 0x561 && c <= 0x586) return c - 48;                   // Armenian
  if (c >= 0xFF41 && c <= 0xFF5A) return c - 32;                 // full-width Latin
  return c;
}

std::u32string ntfs_key(std::string_view name) {
  std::u32string key = code_points(name);
  for (auto& c : key) c = ntfs_upper(c);
  return key;
}

// A device name made a file name (GCC 12 misjudges `"_" + name` as an overlapping copy).
std::string with_device_prefix(std::string_view name) {
  std::string prefixed(1, '_');
  prefixed.append(name);
  return prefixed;
}

bool is_reserved(const std::set<std::filesystem::path>& reserved, const std::filesystem::path& candidate,
                 FileNameRules rules) {
  if (rules == FileNameRules::posix) return reserved.contains(candidate);
  const std::string text = path_text(candidate);
  for (const auto& held : reserved)
    if (same_file_name(path_text(held), text, rules)) return true;
  return false;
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

bool same_file_name(std::string_view a, std::string_view b, FileNameRules rules) {
  if (rules == FileNameRules::posix) return a == b;
  return ntfs_key(a) == ntfs_key(b);
}

bool is_device_name(std::string_view name) {
  // What comes before the first dot, without the blanks Windows drops, names the device.
  std::string_view base = name.substr(0, name.find('.'));
  while (!base.empty() && base.back() == ' ') base.remove_suffix(1);
  const std::u32string key = ntfs_key(base);
  for (const std::u32string_view device : {U"CON", U"PRN", U"AUX", U"NUL", U"CONIN$", U"CONOUT$"})
    if (key == device) return true;
  if (key.size() != 4 || (key.substr(0, 3) != U"COM" && key.substr(0, 3) != U"LPT")) return false;
  const char32_t digit = key[3];
  return (digit >= U'0' && digit <= U'9') || digit == 0xB9 || digit == 0xB2 || digit == 0xB3;
}

std::string safe_file_name(std::string_view suggested, FileNameRules rules) {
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
  std::string name(trim(shorten(std::string(trim(cleaned, rules))), rules));
  if (name.empty()) return std::string(default_download_name);
  // Written to as given, the name would reach a device, not a file. The "_" keeps the name
  // recognisable and within the length limit once cut again.
  if (rules == FileNameRules::ntfs && is_device_name(name)) name = std::string(trim(shorten(with_device_prefix(name)), rules));
  return name;
}

std::expected<std::filesystem::path, std::string>
unique_destination(const std::filesystem::path& folder, const std::filesystem::path& proposed,
                   const std::set<std::filesystem::path>& reserved, FileNameRules rules) {
  auto file_name = proposed.filename();
  // Windows would drop them on creation: "notes." would be checked but "notes" written.
  if (rules == FileNameRules::ntfs) {
    const std::string text = path_text(file_name);
    std::string_view kept = text;
    while (!kept.empty() && (kept.back() == '.' || kept.back() == ' ')) kept.remove_suffix(1);
    // A device name never reaches the disk as given, whoever proposed it (as in safe_file_name).
    file_name = path_from_text(is_device_name(kept) ? with_device_prefix(kept) : std::string(kept));
  }
  std::filesystem::path candidate = folder / (file_name.empty() ? path_from_text(default_download_name) : file_name);
  const std::string stem = path_text(candidate.stem());
  const std::string extension = path_text(candidate.extension());
  std::uint32_t n = 1;
  while (true) {
    if (!is_reserved(reserved, candidate, rules)) {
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
