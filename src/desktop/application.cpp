/*
 * Draws the key that page calls must carry, passing on the generator's error if that fails, and
 * compares candidates with it.
 */
#include "desktop/application.hpp"

#include "desktop/platform.hpp"

#include <array>

namespace desktop {

std::expected<CallKey, std::string> CallKey::generate() {
  std::array<std::uint8_t, 16> bytes{};
  if (auto drawn = platform::random_bytes(bytes); !drawn) return std::unexpected(drawn.error());
  static constexpr char digits[] = "0123456789abcdef";
  std::string text;
  for (const auto byte : bytes) {
    // High half first: byte 0x0A becomes "0a".
    text += digits[byte >> 4];
    text += digits[byte & 0x0F];
  }
  return CallKey(std::move(text));
}

bool CallKey::matches(std::string_view candidate) const {
  // Equal lengths keep candidate[i] in range below.
  if (candidate.size() != m_text.size()) return false;
  unsigned char difference = 0;
  for (std::size_t i = 0; i < m_text.size(); ++i)
    difference |= static_cast<unsigned char>(m_text[i] ^ candidate[i]);
  return difference == 0;
}

} // namespace desktop
