// What both shells do the same way: which navigations reach the window's policy, what a finished
// load shows, the bridge script with this run's key and the policy's hashes of injected scripts.
#include "shell/common/bridge_script.hpp"
#include "shell/common/error_page.hpp"
#include "shell/common/navigation.hpp"

#include <gtest/gtest.h>

#include <chrono>
#include <optional>
#include <string>
#include <utility>
#include <vector>

namespace desktop {
namespace {

// Checks the helpers shared by the shells as plain functions, without a shell or a window. The
// navigation tests pass one NavigationState through several calls: a failed load raises its
// pending flag, the flag lets the error page's address past the policy, and the error page's own
// end lowers it, so a result depends on the calls before it. The other tests are tables of input
// and output: the key put into the bridge script, the hash sources of scripts, and the error page
// filled in from a template.
constexpr std::string_view error_page = "quorvale://localhost/load-error";

TEST(Navigation, ThePolicyDecidesExceptForTheShellsOwnErrorPage) {
  // Holds the addresses that reached the policy. Five calls below give four entries: the error
  // page's address is missing for the one call made while it was awaited. The address is copied
  // into a string because the list is read after the calls are over.
  std::vector<std::pair<std::string, NavigationSource>> asked;
  WindowHandlers handlers;
  handlers.navigation = [&](const Navigation& navigation) {
    asked.emplace_back(std::string(navigation.url), navigation.source);
    return navigation.url == "https://quorvale.app/";
  };
  using enum NavigationSource;
  NavigationState state;
  EXPECT_TRUE(allow_navigation(handlers, state, error_page, "https://quorvale.app/", user));
  EXPECT_FALSE(allow_navigation(handlers, state, error_page, "https://other.example/", top_level));
  EXPECT_FALSE(allow_navigation(handlers, state, error_page, error_page, user)); // not waiting for it
  state.error_page_pending = true;
  EXPECT_TRUE(allow_navigation(handlers, state, error_page, error_page, top_level));
  // The exception covers one address, not a period of time: other addresses still go to the policy
  // after the flag was raised.
  EXPECT_FALSE(allow_navigation(handlers, state, error_page, "https://other.example/", unknown));
  EXPECT_EQ(asked, (std::vector<std::pair<std::string, NavigationSource>>{{"https://quorvale.app/", user},
                                                                          {"https://other.example/", top_level},
                                                                          {std::string(error_page), user},
                                                                          {"https://other.example/", unknown}}));
  // A window without a policy goes wherever its page goes: the core gives every window one.
  EXPECT_TRUE(allow_navigation(WindowHandlers{}, NavigationState{}, error_page, "https://other.example/", top_level));
}

TEST(Navigation, FailedLoadsOfExternalPagesShowTheErrorPageOnce) {
  // An empty expectation means that the end is neither reported nor answered with the error page,
  // as for a cancelled load or a failed local one.
  struct Case {
    const char* name;
    bool success, cancelled, local;
    CompletedLoad expected;
    bool pending_after;
  };
  const std::vector<Case> cases{
      {"loaded", true, false, false, {.report_finished = true}, false},
      {"loaded locally", true, false, true, {.report_finished = true}, false},
      {"failed", false, false, false, {.show_error_page = true}, true},
      {"refused or cancelled", false, true, false, {}, false},
      {"failed locally", false, false, true, {}, false},
  };
  for (const auto& c : cases) {
    // Fresh for each case; a flag left raised by the failed case would make the next end look like
    // the error page's own.
    NavigationState state;
    const CompletedLoad load = completed_load(state, c.success, c.cancelled, c.local);
    EXPECT_EQ(load.report_finished, c.expected.report_finished) << c.name;
    EXPECT_EQ(load.show_error_page, c.expected.show_error_page) << c.name;
    EXPECT_EQ(state.error_page_pending, c.pending_after) << c.name;
  }
  // The error page's own end, whether it loaded or not, is reported to no one and shows nothing.
  for (const bool success : {true, false}) {
    // Starts where a failed load leaves off. If a failing error page were answered with the error
    // page again, the two could follow each other without end.
    NavigationState state{.error_page_pending = true};
    const CompletedLoad load = completed_load(state, success, false, false);
    EXPECT_FALSE(load.report_finished);
    EXPECT_FALSE(load.show_error_page);
    EXPECT_FALSE(state.error_page_pending);
  }
}

// A toolkit may report a failed load's end once more after the failure (WebKitGTK does, with the
// failed address): that end is no page of anyone's, while the next load's end is reported again.
TEST(Navigation, TheEndReportedAgainAfterAFailureIsNoPage) {
  // The values after the kind are success, cancelled, then the two expectations. So {end, false,
  // false, false, true} is a failed load that must show the error page, and {end, true} is a
  // successful end that must be reported to no one.
  struct Step {
    enum Kind { start, end } kind;
    bool success = false, cancelled = false;
    bool reported = false, error_page = false;
  };
  struct Case {
    const char* name;
    std::vector<Step> steps;
  };
  using enum Step::Kind;
  // In the third case the repeated end must not use up the wait for the error page, or that page's
  // own end in the fourth step would be reported. In the last case the second end has no start
  // before it and still brings up the error page: a successful end is dropped there, a failure is
  // not.
  const std::vector<Case> cases{
      {"failed, then its end again", {{end, false, false, false, true}, {end, true, false, false, false}}},
      {"refused, then its end again", {{end, false, true}, {end, true}}},
      {"failed, error page started and loaded",
       {{end, false, false, false, true}, {end, true}, {start}, {end, true}}},
      {"refused, then a new load", {{end, false, true}, {start}, {end, true, false, true}}},
      {"failed twice without a start", {{end, false, true}, {end, false, false, false, true}}},
  };
  for (const auto& c : cases) {
    // Shared by the steps of one case, since each step is judged by what the earlier ones left
    // behind.
    NavigationState state;
    int i = 0;
    for (const auto& step : c.steps) {
      // Counted before start steps are skipped, so the number in a message is the step's place in
      // the list, from 1.
      ++i;
      if (step.kind == start) {
        // A start gives nothing to check by itself; its effect shows in how the next end is
        // treated.
        loading_started(state);
        continue;
      }
      const CompletedLoad load = completed_load(state, step.success, step.cancelled, false);
      EXPECT_EQ(load.report_finished, step.reported) << c.name << ", step " << i;
      EXPECT_EQ(load.show_error_page, step.error_page) << c.name << ", step " << i;
    }
  }
}

TEST(BridgeScript, EveryKeyTokenGetsTheKeyAndNothingElseChanges) {
  // Two tokens side by side must both be replaced, so the search goes on directly after the first.
  // A text that merely resembles the token stays as it is, and an empty script stays empty.
  const std::pair<const char*, const char*> cases[] = {
      {"const key = '@QUORVALE_CALL_KEY@';", "const key = 'k1';"},
      {"a('@QUORVALE_CALL_KEY@'); b('@QUORVALE_CALL_KEY@');", "a('k1'); b('k1');"},
      {"@QUORVALE_CALL_KEY@@QUORVALE_CALL_KEY@", "k1k1"},
      {"no token; @QUORVALE_CALL@ stays", "no token; @QUORVALE_CALL@ stays"},
      {"", ""},
  };
  for (const auto& [script, expected] : cases) EXPECT_EQ(bridge_script_with_key(script, "k1"), expected) << script;
  // A key is never searched again for tokens.
  EXPECT_EQ(bridge_script_with_key("@QUORVALE_CALL_KEY@", "@QUORVALE_CALL_KEY@x"), "@QUORVALE_CALL_KEY@x");
}

// A digest of 32 bytes gives 43 base64 characters and one = of padding. The inputs cover an empty
// script, a short one, and one of 56 bytes, which with its end marker and 8-byte length needs 65
// bytes and so spills into a second 64-byte block.
TEST(BridgeScript, HashSourcesAreTheBase64OfTheSha256Digest) {
  // The standard test vectors (FIPS 180-2).
  const std::pair<std::string_view, const char*> cases[] = {
      {"", "sha256-47DEQpj8HBSa+/TImW+5JCeuQeRkm5NMpJWZG3hSuFU="},
      {"abc", "sha256-ungWv48Bz+pBQUDeXa4iI7ADYaOWF3qctBD/YfIAFa0="},
      {"abcdbcdecdefdefgefghfghighijhijkijkljklmklmnlmnomnopnopq",
       "sha256-JI1qYdIGOLjlwCaTDD5gOaM85Flk/yFn9uzt1BnbBsE="},
  };
  for (const auto& [script, expected] : cases) EXPECT_EQ(sha256_source(script), expected) << script;
}

TEST(ErrorPage, ItAnnouncesTheNextAttemptInTheWindowsLanguageOnlyWhenThereIsOne) {
  using namespace std::chrono_literals;
  // A small template with the placeholders the function fills. The address stands inside a quoted
  // attribute, so a raw quote in it would end the attribute early.
  constexpr std::string_view page = "<html lang=\"@LANG@\"><a href=\"@ADDRESS@\">@RETRY@</a>@NEXT_ATTEMPT@</html>";
  // A wait of zero differs from no wait: zero still gives a line, saying that the attempt is being
  // made now, while no wait leaves out both line and script.
  struct Case {
    std::optional<std::string> language;
    std::optional<std::chrono::seconds> wait;
    std::string expected_line; // empty: no line and no script
  };
  // Times are minutes and two-digit seconds: 75 s is 1:15, 60 s is 1:00 and 9 s is 0:09.
  // Portuguese has no text of its own here and gets the English line, as does a window without a
  // language.
  const Case cases[] = {
      {"en", 5s, "data-seconds=\"5\" data-later=\"Trying again by itself in {time}\" data-now=\"Trying again…\">"
                 "Trying again by itself in 0:05</p>"},
      {"de", 60s, ">Neuer Versuch von selbst in 1:00</p>"},
      {"ru", 9s, ">Автоматическая повторная попытка через 0:09</p>"},
      {"fr", 0s, "data-seconds=\"0\"" },
      {"fr", 0s, ">Nouvel essai…</p>"},
      {"es", 75s, ">Nuevo intento automático en 1:15</p>"},
      {"it", 20s, ">Nuovo tentativo automatico tra 0:20</p>"},
      {"pt", 10s, ">Trying again by itself in 0:10</p>"},
      {std::nullopt, 40s, ">Trying again by itself in 0:40</p>"},
      {"en", std::nullopt, ""},
  };
  for (const auto& c : cases) {
    // The last argument is the script's text, expected back unchanged between script tags when
    // there is a next attempt.
    const std::string html = load_error_page(page, c.language, "https://quorvale.app/?a=1&b=\"2\"", c.wait, "count();");
    SCOPED_TRACE(html);
    EXPECT_NE(html.find("href=\"https://quorvale.app/?a=1&amp;b=&quot;2&quot;\""), std::string::npos);
    if (c.expected_line.empty()) {
      EXPECT_EQ(html.find("next-attempt"), std::string::npos);
      EXPECT_EQ(html.find("<script>"), std::string::npos);
      continue;
    }
    EXPECT_NE(html.find(c.expected_line), std::string::npos);
    EXPECT_NE(html.find("<p id=\"next-attempt\" role=\"status\""), std::string::npos);
    EXPECT_NE(html.find("<script>count();</script>"), std::string::npos);
  }
}

} // namespace
} // namespace desktop
