// Small UTF-8 helpers shared by the core.
#pragma once

#include <cstddef>
#include <string_view>

namespace desktop::text {

enum class Utf8Check {
  valid,
  cut_short, // valid, except that the text stops inside a character
  invalid,
};

// Strict UTF-8 (no overlong forms, no surrogates, nothing above U+10FFFF).
Utf8Check check_utf8(std::string_view text);
bool is_valid_utf8(std::string_view bytes);

// Length in bytes of the Unicode White_Space character that starts `bytes` at `pos`, or 0.
std::size_t white_space_length_at(std::string_view bytes, std::size_t pos);

// Removes leading and trailing Unicode white space (the input must be valid UTF-8).
std::string_view trim_white_space(std::string_view bytes);

} // namespace desktop::text
