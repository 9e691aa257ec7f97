#include "desktop/update/scan.hpp"

#include "desktop/text.hpp"

#include <charconv>
#include <cstring>
#include <system_error>

namespace desktop {
namespace {

constexpr std::string_view comment_open = "<!--";
constexpr std::string_view comment_close = "-->";

// Three parts of at most 20 digits (18446744073709551615) and two dots: a longer text is no version.
constexpr std::size_t longest_version_text = 3 * 20 + 2;

std::optional<std::uint64_t> parse_version_part(std::string_view part) {
  if (part.empty() || (part.size() > 1 && part.front() == '0')) {
    return std::nullopt;
  }
  for (const char c : part) {
    if (c < '0' || c > '9') {
      return std::nullopt;
    }
  }
  std::uint64_t value = 0;
  const char* end = part.data() + part.size();
  const auto [stop, error] = std::from_chars(part.data(), end, value);
  if (error != std::errc{} || stop != end) {
    return std::nullopt; // does not fit in 64 bits
  }
  return value;
}

enum class TagEffect { none, raw_on, raw_off };

// What a tag does to raw mode, from its name: the first word of the tag text, lower-cased in ASCII.
TagEffect tag_effect(std::string_view tag) {
  // Most tags start with their name's first letter (after a "/" in closing tags), and only names
  // that start with "s" matter.
  const auto plain_letter_but_s = [&](std::size_t at) {
    const auto c = static_cast<unsigned char>(tag[at]);
    return c > 0x20 && c < 0x80 && c != 's' && c != 'S' && c != '/';
  };
  if (!tag.empty() && (plain_letter_but_s(0) || (tag.front() == '/' && tag.size() > 1 && plain_letter_but_s(1)))) {
    return TagEffect::none;
  }
  std::size_t at = 0;
  while (at < tag.size()) {
    const std::size_t blank = text::white_space_length_at(tag, at);
    if (blank == 0) {
      break;
    }
    at += blank;
  }
  // Only "script", "style", "/script" and "/style" matter, so no more than 7 bytes are kept.
  char name[7];
  std::size_t length = 0;
  for (; at < tag.size() && text::white_space_length_at(tag, at) == 0; ++at) {
    if (length == sizeof name) {
      return TagEffect::none;
    }
    char c = tag[at];
    if (c >= 'A' && c <= 'Z') {
      c = static_cast<char>(c - 'A' + 'a');
    }
    name[length++] = c;
  }
  const std::string_view word(name, length);
  if (word == "script" || word == "style") {
    return TagEffect::raw_on;
  }
  if (word == "/script" || word == "/style") {
    return TagEffect::raw_off;
  }
  return TagEffect::none;
}

struct Best {
  Version version;
  std::string_view text; // points into the page; copied once at the end
};

// The position of the next `c` in `text` at or after `from`, or npos.
std::size_t find_byte(std::string_view text, std::size_t from, char c) {
  if (from >= text.size()) {
    return std::string_view::npos;
  }
  const auto* hit = static_cast<const char*>(std::memchr(text.data() + from, c, text.size() - from));
  return hit == nullptr ? std::string_view::npos : static_cast<std::size_t>(hit - text.data());
}

// Every piece of the run that follows an installer prefix, up to the next prefix, is a candidate;
// its version text ends at the first suffix in it.
void scan_text_run(std::string_view run, std::string_view suffix, Best& best) {
  // Most runs between two tags are too short to hold a whole name ("0.0.0" is the shortest version).
  if (run.size() < installer_prefix.size() + 5 + suffix.size()) {
    return;
  }
  std::size_t found = run.find(installer_prefix);
  while (found != std::string_view::npos) {
    const std::size_t start = found + installer_prefix.size();
    const std::size_t next = run.find(installer_prefix, start);
    const std::string_view candidate = run.substr(start, next == std::string_view::npos ? next : next - start);
    // A suffix that first occurs further in would leave a version text too long to be a version,
    // so the search stops there and the rest of the candidate is not read twice.
    const std::size_t end = candidate.substr(0, longest_version_text + suffix.size()).find(suffix);
    if (end != std::string_view::npos) {
      const std::string_view text = candidate.substr(0, end);
      if (const auto version = parse_version(text); version && *version > best.version) {
        best = {*version, text};
      }
    }
    found = next;
  }
}

} // namespace

std::optional<Version> parse_version(std::string_view text) {
  const std::size_t first_dot = text.find('.');
  if (first_dot == std::string_view::npos) {
    return std::nullopt;
  }
  const std::size_t second_dot = text.find('.', first_dot + 1);
  if (second_dot == std::string_view::npos) {
    return std::nullopt;
  }
  // A further dot lands in the patch part, which then holds a non-digit.
  const auto major = parse_version_part(text.substr(0, first_dot));
  const auto minor = parse_version_part(text.substr(first_dot + 1, second_dot - first_dot - 1));
  const auto patch = parse_version_part(text.substr(second_dot + 1));
  if (!major || !minor || !patch) {
    return std::nullopt;
  }
  return Version{*major, *minor, *patch};
}

std::optional<std::string> newest_listed_version(std::string_view page, std::string_view suffix,
                                                 std::string_view running_version) {
  const auto running = parse_version(running_version);
  if (!running) {
    return std::nullopt;
  }
  Best best{*running, {}};
  bool raw = false;
  std::size_t position = 0;
  // Text after the last "<" is never part of a complete run, so the walk ends there.
  while (position < page.size()) {
    const std::size_t open = find_byte(page, position, '<');
    if (open == std::string_view::npos) {
      break;
    }
    if (!raw) {
      scan_text_run(page.substr(position, open - position), suffix, best);
    }
    if (page.substr(open, comment_open.size()) == comment_open) {
      // Searched from the "<" itself, so "<!-->" and "<!--->" close at once.
      const std::size_t close = page.find(comment_close, open);
      if (close == std::string_view::npos) {
        break;
      }
      position = close + comment_close.size();
      continue;
    }
    const std::size_t close = find_byte(page, open + 1, '>');
    if (close == std::string_view::npos) {
      break;
    }
    switch (tag_effect(page.substr(open + 1, close - open - 1))) {
    case TagEffect::raw_on:
      raw = true;
      break;
    case TagEffect::raw_off:
      raw = false;
      break;
    case TagEffect::none:
      break;
    }
    position = close + 1;
  }
  if (best.version == *running) {
    return std::nullopt; // only a strictly greater version ever replaces the running one
  }
  return std::string(best.text);
}

} // namespace desktop
