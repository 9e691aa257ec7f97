// The "@TOKEN@" placeholders that the build writes settings into (pages, page scripts, the shell's
// texts) and that the shell fills at run time (the bridge's key, the error page's texts).
// Header-only: the build-time packer uses it too.
#pragma once

#include <span>
#include <string>
#include <string_view>

namespace desktop {

struct Replacement {
  std::string_view token; // written exactly as in the text, e.g. "@TITLE@"
  std::string_view value;
};

// Replaces every occurrence of every token, left to right in one pass: the text a value brings in
// is never searched again, so a value cannot smuggle in a token of its own.
inline std::string replace_tokens(std::string_view text, std::span<const Replacement> replacements) {
  std::string out;
  out.reserve(text.size());
  std::size_t pos = 0;
  while (true) {
    std::size_t found = std::string_view::npos;
    const Replacement* next = nullptr;
    for (const auto& replacement : replacements) {
      if (replacement.token.empty()) continue;
      const auto at = text.find(replacement.token, pos);
      if (at < found) {
        found = at;
        next = &replacement;
      }
    }
    if (!next) break;
    out.append(text.substr(pos, found - pos));
    out.append(next->value);
    pos = found + next->token.size();
  }
  out.append(text.substr(pos));
  return out;
}

} // namespace desktop
