/*
 * Checks UTF-8 and trims white space directly on bytes, without decoding characters to numbers.
 * The check tells malformed text from text that merely ends inside a character, so a caller
 * holding a partial read can tell the two apart. Trimming does not depend on that check: it
 * matches the byte sequences of Unicode white space and steps over everything else.
 */
#include "desktop/text.hpp"

#include <cstdint>
#include <cstring>

namespace desktop::text {

Utf8Check check_utf8(std::string_view text) {
  const auto* at = reinterpret_cast<const unsigned char*>(text.data());
  const auto* const end = at + text.size();
  while (at != end) {
    // Most of a page is ASCII: eight bytes at a time while no byte has its high bit set.
    while (end - at >= 8) {
      std::uint64_t word;
      // The copy avoids an unaligned read, and byte order does not matter because the mask is the
      // same for each byte.
      std::memcpy(&word, at, sizeof word);
      if ((word & 0x8080808080808080u) != 0) {
        break;
      }
      at += 8;
    }
    if (at == end) {
      break;
    }
    const unsigned lead = *at;
    if (lead < 0x80) {
      ++at;
      continue;
    }
    // Well-formed sequences: the lead byte fixes the length and the range of the second byte.
    std::size_t length = 0;
    unsigned second_low = 0x80;
    unsigned second_high = 0xbf;
    // 0xC0 and 0xC1 could only begin overlong forms, so they end up as invalid, like a
    // continuation byte with no lead.
    if (lead >= 0xc2 && lead <= 0xdf) {
      length = 2;
    } else if (lead >= 0xe0 && lead <= 0xef) {
      length = 3;
      if (lead == 0xe0) {
        second_low = 0xa0; // no overlong forms
      } else if (lead == 0xed) {
        second_high = 0x9f; // no surrogates
      }
    } else if (lead >= 0xf0 && lead <= 0xf4) {
      length = 4;
      if (lead == 0xf0) {
        second_low = 0x90; // no overlong forms
      } else if (lead == 0xf4) {
        second_high = 0x8f; // nothing above U+10FFFF
      }
    } else {
      return Utf8Check::invalid;
    }
    for (std::size_t i = 1; i < length; ++i) {
      // Bytes that are present are judged before the end is noticed: E2 82 is cut short, but E0 80
      // is invalid, since no further byte could mend it.
      if (at + i == end) {
        return Utf8Check::cut_short;
      }
      const unsigned byte = at[i];
      const unsigned low = i == 1 ? second_low : 0x80;
      const unsigned high = i == 1 ? second_high : 0xbf;
      if (byte < low || byte > high) {
        return Utf8Check::invalid;
      }
    }
    at += length;
  }
  return Utf8Check::valid;
}

bool is_valid_utf8(std::string_view bytes) { return check_utf8(bytes) == Utf8Check::valid; }

// Returns the length in bytes of the white space character at `pos`, or 0 when there is none or
// the text ends there. `pos` must not exceed the size, or the subtraction below wraps around.
std::size_t white_space_length_at(std::string_view bytes, std::size_t pos) {
  const auto at = [&](std::size_t k) { return static_cast<unsigned char>(bytes[pos + k]); };
  const std::size_t left = bytes.size() - pos;
  if (left == 0) return 0;
  const unsigned char c = at(0);
  if ((c >= 0x09 && c <= 0x0D) || c == 0x20) return 1;
  // U+0085 and U+00A0; the length is tested first so that `at` never reads past the end.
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

// The result is a view into the caller's bytes, which must outlive it. For " a b " the first loop
// drops one byte, then `end` moves to 1 after "a" and to 3 after "b", giving "a b"; text of white
// space alone gives an empty view.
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
    // Continuation bytes are taken along with their lead, so the white space test runs only at
    // character starts and `end` never splits a character.
    std::size_t step = 1;
    while (i + step < bytes.size() && (static_cast<unsigned char>(bytes[i + step]) & 0xC0) == 0x80) ++step;
    i += step;
    end = i;
  }
  return bytes.substr(0, end);
}

} // namespace desktop::text
