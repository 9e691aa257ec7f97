/*
 * Puts the run's call key into the page script and writes a script's SHA-256 digest as a content
 * security policy source. Such a source matches only the exact bytes, so the key goes in before
 * the script is hashed.
 */
#include "shell/common/bridge_script.hpp"

#include "desktop/platform.hpp"
#include "desktop/tokens.hpp"

#include <cstdint>
#include <span>

namespace desktop {

namespace {

// Base64 with padding (RFC 4648, section 4), as the policy's hash sources are written.
std::string base64(std::span<const std::uint8_t> bytes) {
  static constexpr char alphabet[] = "ABCDEFGHIJKLMNOPQRSTUVWXYZabcdefghijklmnopqrstuvwxyz0123456789+/";
  std::string out;
  out.reserve((bytes.size() + 2) / 3 * 4);
  for (std::size_t i = 0; i < bytes.size(); i += 3) {
    const std::size_t left = bytes.size() - i;
    // Missing bytes count as zero bits: a lone 0x4D becomes 0x4D0000, whose first two six-bit
    // values, 19 and 16, give "TQ" before the two padding signs.
    const std::uint32_t group = std::uint32_t(bytes[i]) << 16 | (left > 1 ? std::uint32_t(bytes[i + 1]) << 8 : 0) |
                                (left > 2 ? std::uint32_t(bytes[i + 2]) : 0);
    out += alphabet[group >> 18 & 63];
    out += alphabet[group >> 12 & 63];
    out += left > 1 ? alphabet[group >> 6 & 63] : '=';
    out += left > 2 ? alphabet[group & 63] : '=';
  }
  return out;
}

} // namespace

std::string bridge_script_with_key(std::string_view bridge_script, std::string_view call_key) {
  const Replacement key[] = {{"@QUORVALE_CALL_KEY@", call_key}};
  return replace_tokens(bridge_script, key);
}

std::string sha256_source(std::string_view script) { return "sha256-" + base64(platform::sha256(script)); }

} // namespace desktop
