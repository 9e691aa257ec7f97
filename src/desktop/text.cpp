#include "desktop/text.hpp"

#include <array>
#include <cstdint>

namespace desktop::text {

bool is_valid_utf8(std::string_view bytes) {
  std::size_t i = 0;
  const std::size_t n = bytes.size();
  while (i < n) {
    const auto c = static_cast<unsigned char>(bytes[i]);
    if (c < 0x80) {
      ++i;
      continue;
    }
    std::size_t length;
    std::uint32_t code;
    if (c >= 0xC2 && c <= 0xDF) length = 2, code = c & 0x1F;
    else if (c >= 0xE0 && c <= 0xEF) length = 3, code = c & 0x0F;
    else if (c >= 0xF0 && c <= 0xF4) length = 4, code = c & 0x07;
    else return false;
    if (n - i < length) return false;
    for (std::size_t k = 1; k < length; ++k) {
      const auto next = static_cast<unsigned char>(bytes[i + k]);
      if ((next & 0xC0) != 0x80) return false;
      code = (code << 6) | (next & 0x3F);
    }
    // Overlong forms, surrogates and code points past U+10FFFF are not UTF-8.
    if ((length == 3 && code < 0x800) || (length == 4 && (code < 0x10000 || code > 0x10FFFF)) ||
        (code >= 0xD800 && code <= 0xDFFF))
      return false;
    i += length;
  }
  return true;
}

std::size_t white_space_length_at(std::string_view bytes, std::size_t pos) {
  const auto at = [&](std::size_t k) { return static_cast<unsigned char>(bytes[pos + k]); };
  const std::size_t left = bytes.size() - pos;
  if (left == 0) return 0;
  const unsigned char c = at(0);
  if ((c >= 0x09 && c <= 0x0D) || c == 0x20) return 1;
  if (left >= 2 && c == 0xC2 && (at(1) == 0x85 || at(1) == 0xA0)) return 2;
  if (left >= 3 && c == 0xE1 && at(1) == 0x9A && at(2) == 0x80) return 3; // U+1680
  if (left >= 3 && c == 0xE2 && at(1) == 0x80) {
    const unsigned char d = at(2);
    if ((d >= 0x80 && d <= 0x8A) || d == 0xA8 || d == 0xA9 || d == 0xAF) return 3; // U+2000-200A, 2028, 2029, 202F
  }
  if (left >= 3 && c == 0xE2 && at(1) == 0x81 && at(2) == 0x9F) return 3; // U+205F
  if (left >= 3 && c == 0xE3 && at(1) == 0x80 && at(2) == 0x80) return 3; // U+3000
  return 0;
}

std::string_view trim_white_space(std::string_view bytes) {
  std::size_t start = 0;
  while (const auto length = white_space_length_at(bytes, start)) start += length;
  bytes.remove_prefix(start);
  // Scan forward, remembering where the last non-white-space character ends.
  std::size_t end = 0;
  for (std::size_t i = 0; i < bytes.size();) {
    if (const auto length = white_space_length_at(bytes, i)) {
      i += length;
      continue;
    }
    std::size_t step = 1;
    while (i + step < bytes.size() && (static_cast<unsigned char>(bytes[i + step]) & 0xC0) == 0x80) ++step;
    i += step;
    end = i;
  }
  return bytes.substr(0, end);
}

} // namespace desktop::text
