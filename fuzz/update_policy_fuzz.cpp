// libFuzzer target for the download page scan (built and run by scripts/fuzz).
//
// Input: a page, optionally preceded by a line "#VERSION" that replaces the running version 0.5.7.
// Checks, for every input:
//   - a result is a version, strictly greater than the running version, and the page holds the
//     whole installer name prefix + result + suffix;
//   - the scan agrees with a plain, slow reading of the same rules (reference_scan below), which
//     copies every text run and decodes tag names code point by code point;
//   - parse_version accepts exactly the texts made of three plain decimal parts that fit in 64 bits,
//     and their three numbers print back as the same text.
#include "desktop/update/scan.hpp"

#include <cstdint>
#include <cstdio>
#include <cstdlib>
#include <optional>
#include <string>
#include <string_view>

namespace {

using desktop::installer_prefix;
using desktop::installer_suffix;
using desktop::parse_version;
using desktop::Version;

[[noreturn]] void fail(const char* what) {
  std::fprintf(stderr, "invariant broken: %s\n", what);
  std::abort();
}

std::string print(const Version& v) {
  return std::to_string(v.major) + "." + std::to_string(v.minor) + "." + std::to_string(v.patch);
}

constexpr char32_t no_character = 0xffffffff;

// The code point of the well-formed UTF-8 sequence at `at` and its length; a byte that starts no
// well-formed sequence is one byte of no character.
std::pair<char32_t, std::size_t> decode(std::string_view text, std::size_t at) {
  const auto byte = [&](std::size_t i) { return static_cast<unsigned char>(text[at + i]); };
  const unsigned lead = byte(0);
  const std::size_t length = lead < 0x80 ? 1 : lead >= 0xc2 && lead <= 0xdf ? 2 : lead >= 0xe0 && lead <= 0xef ? 3
                                           : lead >= 0xf0 && lead <= 0xf4   ? 4
                                                                            : 1;
  if (lead < 0x80) {
    return {lead, 1};
  }
  if (length == 1 || text.size() - at < length) {
    return {no_character, 1};
  }
  char32_t code = lead & (0x7f >> length);
  for (std::size_t i = 1; i < length; ++i) {
    if ((byte(i) & 0xc0) != 0x80) {
      return {no_character, 1};
    }
    code = (code << 6) | (byte(i) & 0x3f);
  }
  const char32_t smallest[] = {0, 0, 0x80, 0x800, 0x10000};
  if (code < smallest[length] || (code >= 0xd800 && code <= 0xdfff) || code > 0x10ffff) {
    return {no_character, 1};
  }
  return {code, length};
}

bool reference_is_version(std::string_view text) {
  int parts = 0;
  for (std::size_t start = 0;; ++parts) {
    const std::size_t dot = text.find('.', start);
    const std::string_view part = text.substr(start, dot == std::string_view::npos ? dot : dot - start);
    if (part.empty() || part.find_first_not_of("0123456789") != std::string_view::npos ||
        (part.size() > 1 && part.front() == '0') || part.size() > 20 ||
        (part.size() == 20 && part > "18446744073709551615")) {
      return false;
    }
    if (dot == std::string_view::npos) {
      return parts + 1 == 3;
    }
    start = dot + 1;
  }
}

bool is_white_space(char32_t c) {
  return (c >= 0x09 && c <= 0x0d) || c == 0x20 || c == 0x85 || c == 0xa0 || c == 0x1680 ||
         (c >= 0x2000 && c <= 0x200a) || c == 0x2028 || c == 0x2029 || c == 0x202f || c == 0x205f || c == 0x3000;
}

std::string tag_name(std::string_view tag) {
  std::size_t at = 0;
  while (at < tag.size()) {
    const auto [c, length] = decode(tag, at);
    if (!is_white_space(c)) {
      break;
    }
    at += length;
  }
  std::string name;
  while (at < tag.size()) {
    const auto [c, length] = decode(tag, at);
    if (is_white_space(c)) {
      break;
    }
    for (std::size_t i = 0; i < length; ++i) {
      const char b = tag[at + i];
      name += b >= 'A' && b <= 'Z' ? static_cast<char>(b - 'A' + 'a') : b;
    }
    at += length;
  }
  return name;
}

std::optional<std::string> reference_scan(std::string_view page, std::string_view suffix, std::string_view running) {
  auto best = parse_version(running);
  if (!best) {
    return std::nullopt;
  }
  std::optional<std::string> best_text;
  bool raw = false;
  std::size_t position = 0;
  for (;;) {
    const std::size_t open = page.find('<', position);
    if (open == std::string_view::npos) {
      break;
    }
    if (!raw) {
      const std::string run(page.substr(position, open - position));
      for (std::size_t cut = run.find(installer_prefix); cut != std::string::npos;) {
        const std::size_t start = cut + installer_prefix.size();
        const std::size_t next = run.find(installer_prefix, start);
        const std::string candidate = run.substr(start, next == std::string::npos ? std::string::npos : next - start);
        if (const std::size_t end = candidate.find(suffix); end != std::string::npos) {
          const std::string text = candidate.substr(0, end);
          if (const auto version = parse_version(text); version && *version > *best) {
            best = version;
            best_text = text;
          }
        }
        cut = next;
      }
    }
    if (page.substr(open).starts_with("<!--")) {
      const std::size_t end = page.find("-->", open);
      if (end == std::string_view::npos) {
        break;
      }
      position = end + 3;
      continue;
    }
    const std::size_t close = page.find('>', open + 1);
    if (close == std::string_view::npos) {
      break;
    }
    const std::string name = tag_name(page.substr(open + 1, close - open - 1));
    if (name == "script" || name == "style") {
      raw = true;
    } else if (name == "/script" || name == "/style") {
      raw = false;
    }
    position = close + 1;
  }
  return best_text;
}

} // namespace

extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t* data, std::size_t size) {
  const std::string_view input(reinterpret_cast<const char*>(data), size);
  std::string_view running = "0.5.7";
  std::string_view page = input;
  if (input.starts_with('#')) {
    const std::size_t line_end = input.find('\n');
    running = input.substr(1, line_end == std::string_view::npos ? std::string_view::npos : line_end - 1);
    page = line_end == std::string_view::npos ? std::string_view{} : input.substr(line_end + 1);
  }

  const auto running_version = parse_version(running);
  if (running_version.has_value() != reference_is_version(running)) {
    fail("parse_version disagrees with the reference reading");
  }
  if (running_version && print(*running_version) != running) {
    fail("a version that does not print back unchanged");
  }

  const auto result = desktop::newest_listed_version(page, installer_suffix, running);
  if (result != reference_scan(page, installer_suffix, running)) {
    fail("the scan disagrees with the reference reading");
  }
  if (result) {
    const auto version = parse_version(*result);
    if (!version) {
      fail("the result is not a version");
    }
    if (!running_version || !(*version > *running_version)) {
      fail("the result is not newer than the running version");
    }
    if (print(*version) != *result) {
      fail("a version text that does not print back unchanged");
    }
    const std::string whole_name = std::string(installer_prefix) + *result + std::string(installer_suffix);
    if (page.find(whole_name) == std::string_view::npos) {
      fail("the page does not hold the installer name of the result");
    }
  }
  return 0;
}
