// The page request over WinHTTP against the local download site of tests/service, which
// scripts/build-windows starts on plain HTTP and names in QUORVALE_TEST_DOWNLOAD_SITE (and its
// request log in QUORVALE_TEST_DOWNLOAD_LOG).
#include "desktop/update/fetch.hpp"
#include "download_site_cases.hpp"
#include "desktop/http.hpp"
#include "desktop/update/scan.hpp"
#include "quorvale/build_config.hpp"
#include "platform/windows/windows_services.hpp"
#include "support.hpp"

#include <gtest/gtest.h>

#include <windows.h>
#include <winhttp.h>

#include <chrono>
#include <cstdlib>
#include <filesystem>
#include <fstream>
#include <iterator>
#include <optional>
#include <string>
#include <vector>

namespace desktop {
namespace {

// Runs the download-page fetch and the HTTP request function against a live local server and
// checks both sides: what the call returned and, where it matters what was sent, what the server
// logged. The fixture's tests take the site's address and the log's path from the environment and
// do not run without them; the proxy and HttpGet tests need no server. Log lines are counted
// before and after a request to prove that exactly one was sent, so nothing else may use the site
// meanwhile. The setup-program test also puts a file into the site's release folder.
std::string environment(const char* name) {
  const char* value = std::getenv(name);
  return value != nullptr ? value : "";
}


// Reads the whole log afresh at each call, one entry a line. A log that cannot be opened gives an
// empty list, just like one without requests.
std::vector<std::string> log_lines() {
  std::ifstream in(environment("QUORVALE_TEST_DOWNLOAD_LOG"));
  std::vector<std::string> lines;
  for (std::string line; std::getline(in, line);) lines.push_back(line);
  return lines;
}

class DownloadSite : public ::testing::Test {
protected:
  void SetUp() override {
    // A fatal failure in SetUp keeps the test body from running, so no request goes to an address
    // built from an empty string.
    ASSERT_FALSE(site().empty() || environment("QUORVALE_TEST_DOWNLOAD_LOG").empty())
        << "QUORVALE_TEST_DOWNLOAD_SITE and QUORVALE_TEST_DOWNLOAD_LOG are not set: run through scripts/build-windows";
  }
  static std::string site() { return environment("QUORVALE_TEST_DOWNLOAD_SITE"); }
  // The scenario is the last part of the path and selects the server's answer. The other options
  // keep their defaults, the time limit among them.
  static FetchOptions options(const std::string& scenario) { return {.url = site() + "/site/downloads/" + scenario}; }
};

TEST_F(DownloadSite, ReadsAndJudgesEachAnswer) {
  // The scenarios and their expected results come from the shared cases; this test only supplies
  // the fetch to run them through.
  download_site::expect_answers(
      [](const std::string& scenario) { return fetch_download_page(options(scenario)); });
}

TEST_F(DownloadSite, NeverFollowsARedirectAndSendsNothingOfItsOwn) {
  for (const std::string scenario : {"moved", "found"}) {
    const auto before = log_lines().size();
    // A redirect is a completed fetch too, so the result has a value; whether it was followed
    // shows only in the log.
    ASSERT_TRUE(fetch_download_page(options(scenario)).has_value());
    const auto lines = log_lines();
    // A followed redirect would show as a second new entry. The check also makes sure that there
    // is a last line to look at.
    ASSERT_EQ(lines.size(), before + 1) << "the redirect's target was asked for";
    const std::string& entry = lines.back();
    EXPECT_NE(entry.find("\"url\":\"/site/downloads/" + scenario + "\""), std::string::npos) << entry;
    EXPECT_NE(entry.find("\"method\":\"GET\""), std::string::npos) << entry;
    EXPECT_NE(entry.find("\"userAgent\":null"), std::string::npos) << entry;
    EXPECT_NE(entry.find("\"cookie\":null"), std::string::npos) << entry;
  }
}

// The user's Windows sign-in goes to a proxy that asks for it, never to a server: the download
// site's own request for it is its answer, with nothing sent.
TEST_F(DownloadSite, NeverSendsTheWindowsSignInToTheSite) {
  const auto before = log_lines().size();
  // Goes to the request function directly, because the raw status matters here: a 401 has to
  // arrive as an ordinary answer, not as an error.
  const auto response = platform::http_get(
      {.url = site() + "/site/downloads/windows-sign-in", .timeout = std::chrono::seconds(10), .max_body_bytes = 4096});
  ASSERT_TRUE(response.has_value()) << response.error();
  EXPECT_EQ(response->status, 401);
  const auto lines = log_lines();
  // One new entry also means that no second attempt followed the refusal.
  ASSERT_EQ(lines.size(), before + 1);
  EXPECT_NE(lines.back().find("\"authorization\":null"), std::string::npos) << lines.back();
}

TEST(ProxyLogon, AnswersOnlyWithASchemeThatProvesTheSignInWithoutSendingIt) {
  struct Case {
    DWORD offered;
    DWORD chosen;
  };
  // Each case joins the offered schemes as bits and names the one to answer with. Negotiate wins
  // over NTLM, and NTLM is taken when Negotiate is missing; Basic and Digest are passed over, so
  // an offer of only those two gives 0, as does an empty one.
  for (const auto& c : {Case{WINHTTP_AUTH_SCHEME_NEGOTIATE | WINHTTP_AUTH_SCHEME_NTLM | WINHTTP_AUTH_SCHEME_BASIC,
                             WINHTTP_AUTH_SCHEME_NEGOTIATE},
                        Case{WINHTTP_AUTH_SCHEME_NTLM | WINHTTP_AUTH_SCHEME_DIGEST, WINHTTP_AUTH_SCHEME_NTLM},
                        Case{WINHTTP_AUTH_SCHEME_BASIC | WINHTTP_AUTH_SCHEME_DIGEST, 0}, Case{0, 0}}) {
    EXPECT_EQ(platform::proxy_logon_scheme(c.offered), c.chosen) << c.offered;
  }
}

TEST_F(DownloadSite, StopsReadingAtTheCap) {
  const auto response = platform::http_get(
      {.url = site() + "/site/downloads/bigpage", .timeout = std::chrono::seconds(10), .max_body_bytes = 1000});
  ASSERT_TRUE(response.has_value()) << response.error();
  EXPECT_EQ(response->status, 200);
  EXPECT_EQ(response->body.size(), 1000u);
  // The memory is held to the cap as well as the length: a buffer grown by doubling could go from
  // 600 to 1200 bytes while its size still read 1000.
  EXPECT_LE(response->body.capacity(), 1000u);
  EXPECT_TRUE(response->truncated);

  // The opposite case: a page of exactly the largest usable size must arrive whole and not be
  // marked as cut off.
  const auto whole = platform::http_get(
      {.url = site() + "/site/downloads/exact-limit", .timeout = std::chrono::seconds(10), .max_body_bytes = page_read_cap});
  ASSERT_TRUE(whole.has_value()) << whole.error();
  EXPECT_EQ(whole->body.size(), largest_usable_page);
  EXPECT_FALSE(whole->truncated);
}

TEST_F(DownloadSite, GivesUpOnAStalledAnswerAfterTheTimeLimit) {
  const auto started = std::chrono::steady_clock::now();
  const PageFetch fetch = fetch_download_page(options("stall")); // the production time limit
  const auto waited = std::chrono::steady_clock::now() - started;
  ASSERT_FALSE(fetch.has_value());
  EXPECT_EQ(fetch.error().failure, FetchFailure::transfer);
  EXPECT_FALSE(fetch.error().detail.empty());
  // The lower bound shows that the fetch waited for its limit instead of failing at once; the
  // upper one leaves room for a slow machine.
  EXPECT_GE(waited, std::chrono::milliseconds(9'500));
  EXPECT_LT(waited, std::chrono::seconds(30));
}

// The update check meets the real setup program: the one this build made, put on the download
// site's release page under the next version's name, is found by the client's check and fetched
// from the address the page lists, byte for byte.
TEST_F(DownloadSite, FindsAndFetchesTheBuiltSetupProgramUnderANewerVersion) {
#ifndef QUORVALE_SETUP_EXE
  GTEST_SKIP() << "no setup program in this build (it needs makensis and the WebView2 SDK)";
#else
  const std::string release_dir = environment("QUORVALE_TEST_RELEASE_DIR");
  ASSERT_FALSE(release_dir.empty()) << "QUORVALE_TEST_RELEASE_DIR is not set: run through scripts/build-windows";
  const std::string installed(build::version);
  const auto last_dot = installed.rfind('.');
  // Raises the last part as a number, not as a digit: 0.5.7 becomes 0.5.8, and 0.5.9 would become
  // 0.5.10.
  const std::string newer = installed.substr(0, last_dot + 1) + std::to_string(std::stoi(installed.substr(last_dot + 1)) + 1);
  const std::string name = "Quorvale_" + newer + std::string(installer_suffix);
  const std::filesystem::path listed = std::filesystem::path(release_dir) / name;
  // The file must be in place before the page is requested, or the page could not list it.
  // Overwriting copes with a copy left by a run that stopped at a failed ASSERT before the removal
  // below.
  std::filesystem::copy_file(QUORVALE_SETUP_EXE, listed, std::filesystem::copy_options::overwrite_existing);

  const PageFetch page = fetch_download_page(options("release"));
  ASSERT_TRUE(page.has_value()) << page.error().detail;
  // The outer value says that the fetch worked, the inner one that it yielded a page's text; hence
  // the double dereference below.
  ASSERT_TRUE(page->has_value());
  EXPECT_EQ(newest_listed_version(**page, installer_suffix, build::version), newer);

  // The address the page gives the file.
  const std::string& text = **page;
  // The closing quote ties the match to the end of an attribute value, not to the link's visible
  // text; the search then goes back to the nearest href.
  const auto at = text.find(name + "\"");
  ASSERT_NE(at, std::string::npos) << text;
  const auto href = text.rfind("href=\"", at);
  ASSERT_NE(href, std::string::npos);
  // Skips the six characters of `href="` and stops after the file name. With href at 100 and the
  // name at 130, the path starts at 106 and is 24 characters plus the name long. It is appended to
  // the site's address, so the page must give it without a host.
  const std::string path = text.substr(href + 6, at + name.size() - href - 6);
  const auto file = platform::http_get({.url = site() + path, .timeout = std::chrono::seconds(30), .max_body_bytes = 64 << 20});
  ASSERT_TRUE(file.has_value()) << file.error();
  EXPECT_EQ(file->status, 200);
  EXPECT_FALSE(file->truncated);
  std::ifstream built(QUORVALE_SETUP_EXE, std::ios::binary);
  const std::string expected((std::istreambuf_iterator<char>(built)), {});
  // An unreadable file would give an empty string, and two empty strings compare equal.
  ASSERT_GT(expected.size(), 100'000u);
  // Compared inside EXPECT_TRUE because EXPECT_EQ would print both binaries on a mismatch.
  EXPECT_TRUE(file->body == expected) << "fetched " << file->body.size() << " bytes, built " << expected.size();
  std::filesystem::remove(listed);
#endif
}

TEST(HttpGet, RefusesSchemesOtherThanHttp) {
  EXPECT_FALSE(platform::http_get({.url = "ftp://127.0.0.1/", .timeout = std::chrono::seconds(1), .max_body_bytes = 10}).has_value());
}

TEST(HttpGet, FailsWhenNothingListens) {
  const auto response =
      platform::http_get({.url = "http://127.0.0.1:9/site/downloads", .timeout = std::chrono::seconds(10), .max_body_bytes = 10});
  ASSERT_FALSE(response.has_value());
  EXPECT_FALSE(response.error().empty());
}

} // namespace
} // namespace desktop
