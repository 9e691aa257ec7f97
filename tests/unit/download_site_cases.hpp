// The local download site's answers (tests/service/download_pages.js) and what the update check
// makes of each: one table for the HTTP client of each platform (libcurl, WinHTTP).
#pragma once

#include "desktop/update/fetch.hpp"
#include "desktop/update/scan.hpp"

#include <gtest/gtest.h>

#include <functional>
#include <optional>
#include <string>

namespace desktop::download_site {

enum class Outcome { page, nothing_usable, failure };

inline Outcome outcome_of(const PageFetch& fetch) {
  if (!fetch) return Outcome::failure;
  return *fetch ? Outcome::page : Outcome::nothing_usable;
}

// Fetches each of the site's pages through `fetch` (given the page's name) and checks the verdict.
inline void expect_answers(const std::function<PageFetch(const std::string&)>& fetch) {
  struct Case {
    std::string scenario;
    Outcome outcome;
    std::optional<std::string> newest = std::nullopt; // for a page: what the scan finds in it
    std::optional<FetchFailure> failure = std::nullopt;
  };
  const Case cases[] = {
      {"newer", Outcome::page, "0.10.0"},
      {"current", Outcome::page, std::nullopt},
      {"moved", Outcome::page, "0.8.0"}, // 301: the redirect's own body, its target never asked for
      {"found", Outcome::page, "0.8.1"}, // 302 likewise
      {"notfound", Outcome::failure, std::nullopt, FetchFailure::http_status},
      {"unavailable", Outcome::failure, std::nullopt, FetchFailure::http_status},
      {"exact-limit", Outcome::page, "0.7.0"},
      {"over-limit", Outcome::nothing_usable},
      {"invalid-utf8", Outcome::failure, std::nullopt, FetchFailure::invalid_utf8},
      {"bigpage", Outcome::page, "0.6.3"},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.scenario);
    const PageFetch answer = fetch(c.scenario);
    ASSERT_EQ(outcome_of(answer), c.outcome) << (answer ? "" : answer.error().detail);
    if (!answer) {
      EXPECT_EQ(answer.error().failure, c.failure);
    } else if (*answer) {
      EXPECT_EQ(newest_listed_version(**answer, installer_suffix, "0.5.7"), c.newest);
    }
  }
  const auto exact = fetch("exact-limit");
  ASSERT_TRUE(exact && *exact);
  EXPECT_EQ((*exact)->size(), largest_usable_page);
}

} // namespace desktop::download_site
