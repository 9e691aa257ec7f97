#include "shell/win32/toast_content.hpp"

#include <cstdint>

namespace desktop::win32 {

namespace {

constexpr std::string_view replacement = "\xEF\xBF\xBD"; // U+FFFD

// The length of the UTF-8 sequence at `text[at]` and its code point; 0 for an invalid one.
std::size_t decode(std::string_view text, std::size_t at, char32_t& code) {
  const auto byte = [&](std::size_t i) { return static_cast<unsigned char>(text[i]); };
  const unsigned char lead = byte(at);
  std::size_t length = lead < 0x80 ? 1 : (lead >> 5) == 0x6 ? 2 : (lead >> 4) == 0xE ? 3 : (lead >> 3) == 0x1E ? 4 : 0;
  if (length == 0 || at + length > text.size()) return 0;
  code = length == 1 ? lead : lead & (0xFF >> (length + 1));
  for (std::size_t i = 1; i < length; ++i) {
    if ((byte(at + i) & 0xC0) != 0x80) return 0;
    code = (code << 6) | (byte(at + i) & 0x3F);
  }
  // Overlong forms, surrogates and code points past Unicode are not text.
  static constexpr char32_t least[] = {0, 0, 0x80, 0x800, 0x10000};
  if (code < least[length] || (code >= 0xD800 && code <= 0xDFFF) || code > 0x10FFFF) return 0;
  return length;
}

// XML 1.0's characters: tab, line feed, carriage return and everything from the space on, but the
// two non-characters U+FFFE and U+FFFF.
bool xml_character(char32_t code) {
  return code == 0x9 || code == 0xA || code == 0xD || (code >= 0x20 && code != 0xFFFE && code != 0xFFFF);
}

std::string escaped(std::string_view text) {
  std::string out;
  out.reserve(text.size());
  for (std::size_t at = 0; at < text.size();) {
    char32_t code = 0;
    const std::size_t length = decode(text, at, code);
    if (length == 0 || !xml_character(code)) {
      out += replacement;
      at += length == 0 ? 1 : length;
      continue;
    }
    switch (code) {
    case '&': out += "&amp;"; break;
    case '<': out += "&lt;"; break;
    case '>': out += "&gt;"; break;
    case '"': out += "&quot;"; break;
    case '\'': out += "&apos;"; break;
    default: out.append(text.substr(at, length)); break;
    }
    at += length;
  }
  return out;
}

} // namespace

std::string toast_xml(std::string_view title, std::string_view body, bool silent) {
  std::string xml = "<toast><visual><binding template=\"ToastGeneric\"><text>";
  xml += escaped(title);
  xml += "</text><text>";
  xml += escaped(body);
  xml += "</text></binding></visual>";
  if (silent) xml += "<audio silent=\"true\"/>";
  xml += "</toast>";
  return xml;
}

NotificationPath notification_path(const ToastOffer& offer) {
  constexpr int enabled = 0; // NotificationSetting.Enabled
  return offer.manager && offer.notifier && offer.setting == enabled ? NotificationPath::toast
                                                                     : NotificationPath::balloon;
}

std::string_view notification_path_name(NotificationPath path) {
  return path == NotificationPath::toast ? "toast" : "balloon";
}

} // namespace desktop::win32
