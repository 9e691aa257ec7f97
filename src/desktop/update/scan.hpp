// The update policy's page scan: which installer names the download page lists and whether one of
// them is newer than the running client. The page request lives in fetch.hpp.
//
// This header and update_policy.cpp depend on nothing but the standard library (and not on
// <expected>), so that the scan also builds on its own for the fuzzer.
#pragma once

#include <chrono>
#include <compare>
#include <cstddef>
#include <cstdint>
#include <optional>
#include <string>
#include <string_view>

namespace desktop {

// An installer name is the prefix, a version text and the suffix, with nothing between them.
inline constexpr std::string_view installer_prefix = "Quorvale_";
inline constexpr std::string_view installer_suffix = "_x64-setup.exe";

// The page request gives up after this long.
inline constexpr std::chrono::seconds request_time_limit{10};
// A page longer than this lists no newer version, whatever it holds.
inline constexpr std::size_t largest_usable_page = 2'097'152;
// The request reads one byte more than a usable page, so that a longer page can be told apart.
inline constexpr std::size_t page_read_cap = largest_usable_page + 1;

// MAJOR.MINOR.PATCH, ordered part by part.
struct Version {
  std::uint64_t major;
  std::uint64_t minor;
  std::uint64_t patch;
  auto operator<=>(const Version&) const = default;
};

// Three dot-separated parts of ASCII digits without leading zeros, each fitting in 64 bits;
// nothing for any other text (no sign, blank, pre-release or build part).
std::optional<Version> parse_version(std::string_view text);

// The version text, as the page spells it, of the greatest installer version listed in the page's
// visible text (names ending in `suffix`, normally installer_suffix) that is strictly greater than
// `running_version`; nothing when there is none or when `running_version` is not a version. A name
// counts only when it stands whole in one run of text between two tags, outside comments and outside
// script and style elements; among equal versions the first in page order wins. The page is walked
// once and not copied.
std::optional<std::string> newest_listed_version(std::string_view page, std::string_view suffix,
                                                 std::string_view running_version);

} // namespace desktop
