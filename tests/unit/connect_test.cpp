// Opening the service: the connect command's window work, its failures, the service window and the
// handlers that keep it on the service.
#include "desktop/connect.hpp"
#include "desktop/service_window.hpp"

#include "desktop/commands.hpp"
#include "desktop/config.hpp"
#include "desktop/page_scripts.hpp"
#include "desktop/state.hpp"
#include "test_app.hpp"

#include <gtest/gtest.h>

#include <iostream>
#include <sstream>

#include <algorithm>
#include <chrono>
#include <future>
#include <optional>
#include <string>
#include <string_view>
#include <vector>

namespace desktop {
namespace {

using testing::FakeShell;
using testing::ReplyRecorder;
using Op = FakeShell::Operation;
using testing::TestApp;
using Log = std::vector<std::string>;

// Runs connect_work, the connect command and the service window's handlers against a fake shell
// that logs window operations, so the order of steps is checked along with the outcome. Whether
// main exists selects between the two step lists here: build it, or bring it back. The command
// wraps that work, brings the launcher forward on failure and then replies. Finished service pages
// hide the launcher again, unless the shared state says it is showing a failure.
const Log first_connect_steps{"build main", "build downloads", "hide launcher"};
// Navigation comes last, after main has been shown and focused; a failure on the way leaves the
// page in main where it was.
const Log reconnect_steps{"hide launcher", "show main", "focus main", "navigate main"};

// The state before a connect: the launcher only, or the launcher and a service window deep in the service.
enum class Before { first_connect, reconnect };

// Main starts hidden and away from the root, so that showing and navigating it have a visible
// effect. The address is set directly on the fake window, which leaves the log empty for the work
// under test.
void prepare(TestApp& t, Before before) {
  t.add("launcher");
  if (before == Before::reconnect) {
    t.add("main", /*visible=*/false);
    t.shell.window("main")->address = "https://quorvale.app/channels/42?thread=7";
  }
}

// ---------------------------------------------------------------------------------------------
// The window work

TEST(ConnectWork, FirstConnectBuildsMainAndDownloadsThenHidesTheLauncher) {
  TestApp t;
  t.add("launcher", /*visible=*/true);
  ASSERT_TRUE(connect_work(t.app, "de").has_value());
  EXPECT_EQ(t.shell.log(), first_connect_steps);
  const auto* main = t.shell.window("main");
  ASSERT_NE(main, nullptr);
  EXPECT_TRUE(main->visible);
  EXPECT_EQ(main->address, "https://quorvale.app/");
  EXPECT_EQ(main->description.language, "de");
  const auto* downloads = t.shell.window("downloads");
  ASSERT_NE(downloads, nullptr);
  EXPECT_FALSE(downloads->visible);
  // Downloads names main as its owner, which is why main has to be built first.
  EXPECT_EQ(downloads->description.owner, "main");
  ASSERT_NE(t.shell.window("launcher"), nullptr); // hidden, not closed
  EXPECT_FALSE(t.shell.window("launcher")->visible);
}

TEST(ConnectWork, FirstConnectWithoutLauncherSkipsTheHiding) {
  TestApp t;
  ASSERT_TRUE(connect_work(t.app, "en").has_value());
  // The log also records attempts that fail, so this shows that hiding a missing launcher is not
  // even tried.
  EXPECT_EQ(t.shell.log(), (Log{"build main", "build downloads"}));
}

TEST(ConnectWork, ReconnectShowsFocusesAndSendsMainBackToTheServiceRoot) {
  TestApp t;
  prepare(t, Before::reconnect);
  ASSERT_TRUE(connect_work(t.app, "fr").has_value());
  EXPECT_EQ(t.shell.log(), reconnect_steps);
  const auto* main = t.shell.window("main");
  EXPECT_TRUE(main->visible);
  EXPECT_TRUE(main->focused);
  EXPECT_EQ(main->address, "https://quorvale.app/");
  EXPECT_EQ(t.shell.window("downloads"), nullptr); // the reconnect path builds nothing
}

// A given language must match a supported code exactly, and this is settled before the first
// window step on either path. The empty string counts as a given language and is refused, unlike
// nullopt, which falls back to the stored one.
TEST(ConnectWork, UnsupportedLanguageTouchesNoWindow) {
  for (const auto before : {Before::first_connect, Before::reconnect}) {
    for (const auto* language : {"DE", "de-AT", "de_AT", "de ", " de", "", "german"}) {
      SCOPED_TRACE(std::string("'") + language + "'");
      TestApp t;
      prepare(t, before);
      const Status outcome = connect_work(t.app, std::string(language));
      ASSERT_FALSE(outcome.has_value());
      EXPECT_EQ(outcome.error(), "Unsupported language");
      EXPECT_TRUE(t.shell.log().empty()) << ::testing::PrintToString(t.shell.log());
    }
  }
}

// Stored text is treated more leniently than an argument: "de\n" still gives de, and an unusable
// value such as "german" does not fail the connect but leaves the window without a seed.
TEST(ConnectWork, WithoutALanguageTheStoredOneSeedsTheServiceWindow) {
  struct Case {
    const char* content;
    std::optional<std::string> seed;
  };
  const Case cases[] = {{"de\n", "de"}, {"it", "it"}, {"german", std::nullopt}, {"DE", std::nullopt},
                        {"pt", std::nullopt}};
  for (const auto& c : cases) {
    SCOPED_TRACE(c.content);
    TestApp t;
    t.language.write(c.content);
    t.add("launcher");
    ASSERT_TRUE(connect_work(t.app, std::nullopt).has_value());
    const auto* main = t.shell.window("main");
    ASSERT_NE(main, nullptr);
    EXPECT_EQ(main->description.language, c.seed);
    // Five scripts are always registered; the seed script is a sixth, present only when there is a
    // language.
    EXPECT_EQ(main->description.init_scripts.size(), c.seed ? 6u : 5u);
  }
}

TEST(ConnectWork, AGivenLanguageWinsOverTheStoredOne) {
  TestApp t;
  t.language.write("ru");
  ASSERT_TRUE(connect_work(t.app, "es").has_value());
  EXPECT_EQ(t.shell.window("main")->description.language, "es");
}

// The failing step is itself in the log, as the last entry. When show fails on a reconnect, the
// log is "hide launcher", "show main", and neither focus nor navigate follows. The shell's text
// reaches the caller unchanged.
TEST(ConnectWork, AFailedStepEndsTheWorkWithTheShellsTextAndSkipsTheRest) {
  struct Case {
    Before before;
    FakeShell::Call failing;
    Log expected_log;
    // False only when building main itself fails: later failures do not undo the windows already
    // built.
    bool main_exists_after;
  };
  const Case cases[] = {
      {Before::first_connect, {Op::build_window, "main"}, {"build main"}, false},
      {Before::first_connect, {Op::build_window, "downloads"}, {"build main", "build downloads"}, true},
      {Before::first_connect, {Op::hide, "launcher"}, first_connect_steps, true},
      {Before::reconnect, {Op::hide, "launcher"}, {"hide launcher"}, true},
      {Before::reconnect, {Op::show, "main"}, {"hide launcher", "show main"}, true},
      {Before::reconnect, {Op::focus, "main"}, {"hide launcher", "show main", "focus main"}, true},
      {Before::reconnect, {Op::navigate, "main"}, reconnect_steps, true},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.failing.logged());
    TestApp t;
    prepare(t, c.before);
    t.shell.fail(c.failing, "the shell says no to " + c.failing.logged());
    const Status outcome = connect_work(t.app, "en");
    ASSERT_FALSE(outcome.has_value());
    EXPECT_EQ(outcome.error(), "the shell says no to " + c.failing.logged());
    EXPECT_EQ(t.shell.log(), c.expected_log);
    EXPECT_EQ(t.shell.window("main") != nullptr, c.main_exists_after);
  }
}

// The presence of main alone picks the path. The first attempt left main behind, so the second one
// only brings it back and does not try again to build downloads.
TEST(ConnectWork, AfterDownloadsFailedTheNextConnectTakesTheReconnectPath) {
  TestApp t;
  t.add("launcher");
  t.shell.fail({Op::build_window, "downloads"}, "cannot create downloads");
  ASSERT_FALSE(connect_work(t.app, "en").has_value());
  ASSERT_NE(t.shell.window("main"), nullptr);
  t.shell.clear_log();
  ASSERT_TRUE(connect_work(t.app, "en").has_value());
  EXPECT_EQ(t.shell.log(), reconnect_steps);
}

// ---------------------------------------------------------------------------------------------
// The command around it

TEST(ConnectCommand, SucceedsWithNull) {
  TestApp t;
  t.add("launcher");
  // The recorder is given the shell so that a reply carries the shell's log with it, which lets
  // the tests check what happened before the answer.
  ReplyRecorder replies(&t.shell);
  commands::connect({t.app, "launcher", replies.reply()}, {std::string("en")});
  const auto reply = replies.first();
  ASSERT_TRUE(reply.has_value());
  EXPECT_TRUE(reply->ok);
  EXPECT_EQ(reply->json, "null");
  EXPECT_EQ(reply->shell_log, first_connect_steps);
}

TEST(ConnectCommand, AFailureShowsAndFocusesTheLauncherBeforeReplying) {
  TestApp t;
  t.add("launcher");
  t.shell.fail({Op::build_window, "main"}, "web view missing");
  ReplyRecorder replies(&t.shell);
  commands::connect({t.app, "launcher", replies.reply()}, {std::string("en")});
  const auto reply = replies.first();
  ASSERT_TRUE(reply.has_value());
  EXPECT_FALSE(reply->ok);
  // Errors travel as JSON strings, so the quotation marks belong to the expected text.
  EXPECT_EQ(reply->json, R"("web view missing")");
  EXPECT_EQ(reply->shell_log, (Log{"build main", "show launcher", "focus launcher"}));
  EXPECT_TRUE(t.shell.window("launcher")->visible);
  EXPECT_TRUE(t.shell.window("launcher")->focused);
}

// A refused argument takes the same failure path as a failed window step: no work is logged, yet
// the launcher is still brought forward before the reply.
TEST(ConnectCommand, AnUnsupportedLanguageShowsTheLauncherAndTouchesNothingElse) {
  TestApp t;
  t.add("launcher");
  ReplyRecorder replies(&t.shell);
  commands::connect({t.app, "launcher", replies.reply()}, {std::string("de-AT")});
  const auto reply = replies.first();
  ASSERT_TRUE(reply.has_value());
  EXPECT_EQ(reply->json, R"("Unsupported language")");
  EXPECT_EQ(reply->shell_log, (Log{"show launcher", "focus launcher"}));
}

// The reply keeps the error that ended the connect, not the later ones, and a failed show does not
// keep focus from being tried.
TEST(ConnectCommand, FailuresOfShowingTheLauncherAreIgnored) {
  TestApp t;
  t.add("launcher");
  t.shell.fail({Op::build_window, "main"}, "web view missing");
  t.shell.fail({Op::show, "launcher"}, "cannot show");
  t.shell.fail({Op::focus, "launcher"}, "cannot focus");
  ReplyRecorder replies(&t.shell);
  commands::connect({t.app, "launcher", replies.reply()}, {std::string("en")});
  const auto reply = replies.first();
  ASSERT_TRUE(reply.has_value());
  EXPECT_EQ(reply->json, R"("web view missing")");
  EXPECT_EQ(reply->shell_log, (Log{"build main", "show launcher", "focus launcher"}));
}

TEST(ConnectCommand, AWorkerThatEndsAbnormallyFailsAndPoisonsTheConnectLock) {
  TestApp t;
  t.add("launcher");
  // This makes the step throw instead of returning an error, so the exception leaves the work
  // while the connect lock is held. The command must still answer, or the page would wait forever.
  t.shell.throw_on({Op::build_window, "main"});
  ReplyRecorder replies(&t.shell);
  commands::connect({t.app, "launcher", replies.reply()}, {std::string("en")});
  const auto reply = replies.first();
  ASSERT_TRUE(reply.has_value());
  EXPECT_FALSE(reply->ok);
  // The text is parsed out of its JSON string first, so that escaping cannot get in the way, and
  // only the part naming the failed step is compared.
  const auto error = nlohmann::json::parse(reply->json).get<std::string>();
  EXPECT_NE(error.find("failed in build main"), std::string::npos) << error;
  EXPECT_EQ(reply->shell_log, (Log{"build main", "show launcher", "focus launcher"}));

  // From now on every connect fails before it touches a window.
  t.shell.clear_log();
  const Status again = connect_work(t.app, "en");
  ASSERT_FALSE(again.has_value());
  EXPECT_EQ(again.error(), "poisoned lock: another task failed inside");
  EXPECT_TRUE(t.shell.log().empty());

  ReplyRecorder later(&t.shell);
  // The poisoned lock stops this call too, though it passes no language, and the launcher is still
  // shown so that the user sees the error.
  commands::connect({t.app, "launcher", later.reply()}, {std::nullopt});
  const auto later_reply = later.first();
  ASSERT_TRUE(later_reply.has_value());
  EXPECT_EQ(later_reply->json, R"("poisoned lock: another task failed inside")");
  EXPECT_EQ(later_reply->shell_log, (Log{"show launcher", "focus launcher"}));
}

// The connect lock lets one call finish before the other begins. Whichever comes second finds main
// and takes the reconnect path, so the log must be the two step lists end to end, with nothing
// interleaved and no second build.
TEST(ConnectCommand, TwoCallsAtOnceBuildOneServiceWindow) {
  TestApp t;
  t.add("launcher");
  ReplyRecorder replies(&t.shell);
  commands::connect({t.app, "launcher", replies.reply()}, {std::string("en")});
  commands::connect({t.app, "launcher", replies.reply()}, {std::string("en")});
  ASSERT_TRUE(replies.wait_for(2));
  for (const auto& reply : replies.replies()) EXPECT_EQ(reply.json, "null");
  Log expected = first_connect_steps;
  expected.insert(expected.end(), reconnect_steps.begin(), reconnect_steps.end());
  EXPECT_EQ(t.shell.log(), expected);
}

// ---------------------------------------------------------------------------------------------
// The service window

TEST(ServiceWindow, SettingsAndScriptsInRegistrationOrder) {
  TestApp t;
  const WindowDescription window = service_window(t.app, std::nullopt);
  EXPECT_EQ(window.label, "main");
  EXPECT_EQ(window.content, Content::external_url);
  EXPECT_EQ(window.address, "https://quorvale.app/");
  EXPECT_EQ(window.title, "Quorvale \u00b7 v0.5.7");
  EXPECT_EQ(window.inner_size, (Size{1180, 820}));
  EXPECT_EQ(window.min_inner_size, (Size{420, 560}));
  EXPECT_TRUE(window.visible);
  EXPECT_TRUE(window.owner.empty());
  EXPECT_EQ(window.language, std::nullopt);
  const std::vector<std::string> five{std::string(page_scripts::client_description),
                                      std::string(page_scripts::install_controls),
                                      std::string(page_scripts::desktop_version_label),
                                      std::string(page_scripts::translation_limits),
                                      std::string(page_scripts::music_playlists)};
  // Comparing whole vectors fixes the order as well as the content of the scripts.
  EXPECT_EQ(window.init_scripts, five);
  for (const auto& script : window.init_scripts) {
    // A leftover of this prefix would mean that a value had not been filled into the script.
    EXPECT_EQ(script.find("@QUORVALE_"), std::string::npos);
  }

  const WindowDescription seeded = service_window(t.app, "de");
  EXPECT_EQ(seeded.language, "de");
  // Must hold before the next checks, which read the first five scripts and then index 5.
  ASSERT_EQ(seeded.init_scripts.size(), 6u);
  EXPECT_TRUE(std::equal(five.begin(), five.end(), seeded.init_scripts.begin()));
  EXPECT_NE(seeded.init_scripts[5].find("\"de\""), std::string::npos);
  EXPECT_EQ(seeded.init_scripts[5].find("@QUORVALE_"), std::string::npos);
  // The seed script holds the origin without the trailing slash that the window's address has.
  EXPECT_NE(seeded.init_scripts[5].find("'https://quorvale.app'"), std::string::npos);
}

// Staying inside needs https, the exact host and the default port: upper case and an explicit :443
// still match, while www, http and port 8443 go to the browser. An address with a user name is
// neither followed nor opened, even on the service's own host. The same holds for data, file,
// javascript and local addresses, and for text that is no address.
TEST(ServiceWindow, NavigationStaysOnTheServiceAndSendsTheRestToTheBrowser) {
  struct Case {
    std::string target;
    bool allowed;
    bool opened;
  };
  const Case cases[] = {
      {"https://quorvale.app/", true, false},
      {"https://quorvale.app/channels/1?x=2#m", true, false},
      {"https://QUORVALE.APP:443/a", true, false},
      {"https://other.example/page", false, true},
      {"https://www.quorvale.app/", false, true},
      {"http://quorvale.app/", false, true},
      {"https://quorvale.app:8443/", false, true},
      {"mailto:help@quorvale.app", false, true},
      {"http://example.com/", false, true},
      {"https://user@quorvale.app/", false, false},
      {"https://user:pw@other.example/", false, false},
      {"data:text/html,<p>hi</p>", false, false},
      {"file:///etc/passwd", false, false},
      {"javascript:alert(1)", false, false},
      {"quorvale://localhost/index.html", false, false},
      {"not a url", false, false},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.target);
    TestApp t;
    const auto window = service_window(t.app, std::nullopt);
    EXPECT_EQ(window.handlers.navigation({c.target, NavigationSource::user}), c.allowed);
    // The browser must receive the address exactly as it was requested.
    EXPECT_EQ(t.shell.opened(), c.opened ? std::vector<std::string>{c.target} : std::vector<std::string>{});
  }
}

// The source matters for what leaves the service. A mailto address opens when the user is the
// source, as in the test above, but not when it is unknown. A top-level https page elsewhere goes
// to the browser even with a malformed escape like %zz, and a blob address is refused although it
// names the service's origin.
TEST(ServiceWindow, TheTopLevelPageLeavingTheServiceOpensTheBrowserButAnUnplacedLoadDoesNot) {
  struct Case {
    std::string target;
    NavigationSource source;
    bool allowed;
    bool opened;
  };
  const Case cases[] = {
      {"https://quorvale.app/embed", NavigationSource::top_level, true, false},
      {"https://quorvale.app/search?q=100%", NavigationSource::top_level, true, false},
      {"https://other.example/landing", NavigationSource::top_level, false, true},
      {"https://other.example/%zz", NavigationSource::top_level, false, true},
      {"blob:https://quorvale.app/0b6c", NavigationSource::top_level, false, false},
      {"mailto:a@quorvale.app", NavigationSource::unknown, false, false},
      {"file:///home/user/photo.png", NavigationSource::unknown, false, false},
      {"https://quorvale.app/", NavigationSource::unknown, true, false},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.target);
    TestApp t;
    const auto window = service_window(t.app, std::nullopt);
    EXPECT_EQ(window.handlers.navigation({c.target, c.source}), c.allowed);
    EXPECT_EQ(t.shell.opened(), c.opened ? std::vector<std::string>{c.target} : std::vector<std::string>{});
  }
}

// The handler has no answer to give, so its whole effect is what it opens. Even the service's own
// addresses go out, while those with a user name, data addresses and about:blank are dropped.
TEST(ServiceWindow, NewWindowRequestsOpenInTheBrowserEvenForTheService) {
  const std::pair<std::string, bool> cases[] = {
      {"https://quorvale.app/invite/1", true},
      {"https://other.example/", true},
      {"mailto:a@b.example", true},
      {"https://u@quorvale.app/", false},
      {"data:text/plain,x", false},
      {"about:blank", false},
  };
  for (const auto& [target, opened] : cases) {
    SCOPED_TRACE(target);
    TestApp t;
    service_window(t.app, std::nullopt).handlers.new_window(target);
    EXPECT_EQ(t.shell.opened(), opened ? std::vector<std::string>{target} : std::vector<std::string>{});
  }
}

TEST(ServiceWindow, AFailingOpenerLeavesTheNavigationRefusedAndSaysSoOnce) {
  TestApp t;
  t.shell.fail({Op::open_with_default_handler, "https://other.example/"}, "no browser");
  const auto window = service_window(t.app, std::nullopt);
  std::ostringstream captured;
  auto* const original = std::cerr.rdbuf(captured.rdbuf());
  const bool allowed = window.handlers.navigation({"https://other.example/", NavigationSource::user});
  // The original buffer goes back before the checks, because captured is destroyed at the end of
  // the test and std::cerr must not keep pointing into it.
  std::cerr.rdbuf(original);
  EXPECT_FALSE(allowed);
  // A failed opening is not listed here, so an empty list fits the refusal.
  EXPECT_TRUE(t.shell.opened().empty());
  EXPECT_EQ(captured.str(), "Could not open the system browser: no browser\n");
}

TEST(ServiceWindow, AFinishedServicePageHidesTheLauncher) {
  TestApp t;
  t.add("launcher", /*visible=*/true);
  t.app.state().update.check_started = true; // no check thread: it would outlive this application
  const auto window = service_window(t.app, std::nullopt);
  window.handlers.page_load(LoadEvent::finished, "https://quorvale.app/channels");
  EXPECT_EQ(t.shell.log(), (Log{"hide launcher"}));
  EXPECT_FALSE(t.shell.window("launcher")->visible);

  // Without a launcher there is nothing to hide; a failure to hide it is ignored.
  TestApp without;
  without.app.state().update.check_started = true;
  service_window(without.app, std::nullopt).handlers.page_load(LoadEvent::finished, "https://quorvale.app/");
  EXPECT_TRUE(without.shell.log().empty());

  TestApp failing;
  failing.add("launcher", /*visible=*/true);
  failing.app.state().update.check_started = true;
  failing.shell.fail({Op::hide, "launcher"}, "cannot hide");
  service_window(failing.app, std::nullopt).handlers.page_load(LoadEvent::finished, "https://quorvale.app/");
  // The log shows that hiding was attempted; the error went no further than the handler.
  EXPECT_EQ(failing.shell.log(), (Log{"hide launcher"}));
}

// A start page that shows a failure stays until the user retries (a connect that succeeds) or closes
// it; the service window's loads meanwhile leave it, however the failure came: the connect's own
// (the downloads window could not be built), or a window it opened that failed afterwards.
TEST(ServiceWindow, AStartPageShowingAFailureStaysUntilARetryOrItsClose) {
  // Both ways to fail are combined with both ways to end, giving four runs, each with a fresh
  // application.
  enum class Failure { connect, later_window };
  enum class Ending { retry, close };
  for (const auto failure : {Failure::connect, Failure::later_window}) {
    for (const auto ending : {Ending::retry, Ending::close}) {
      SCOPED_TRACE(std::to_string(static_cast<int>(failure)) + "/" + std::to_string(static_cast<int>(ending)));
      TestApp t;
      t.app.state().update.check_started = true; // no check thread: it would outlive this application
      t.add("launcher");
      // Close requests have to reach local_pages, since closing the start page is one of the two
      // ways to end the failure.
      t.shell.close_handler = [&t](std::string_view label) {
        return t.app.state().local_pages.close_requested(t.app, label);
      };
      ReplyRecorder replies(&t.shell);
      if (failure == Failure::connect) {
        t.shell.fail({Op::build_window, "downloads"}, "cannot create downloads");
        commands::connect({t.app, "launcher", replies.reply()}, {std::string("en")});
        ASSERT_FALSE(replies.first()->ok);
      } else {
        commands::connect({t.app, "launcher", replies.reply()}, {std::string("en")});
        ASSERT_TRUE(replies.first()->ok);
        // Reports a failure after the connect has already been answered, so it is shown at once
        // through a script run in the launcher.
        t.app.state().local_pages.window_failed(t.app);
        EXPECT_EQ(t.shell.scripts, (std::vector<std::string>{"launcher: " + std::string(window_failed_script)}));
      }
      ASSERT_TRUE(t.shell.window("launcher")->visible);
      EXPECT_TRUE(t.shell.window("launcher")->focused);
      ASSERT_NE(t.shell.window("main"), nullptr); // the service window stays
      const auto& main = t.shell.window("main")->description;
      main.handlers.page_load(LoadEvent::finished, "https://quorvale.app/");
      // A second load makes sure that the first one did not use up the protection.
      main.handlers.page_load(LoadEvent::finished, "https://quorvale.app/channels/7");
      EXPECT_TRUE(t.shell.window("launcher")->visible) << "a service page hid the failure";
      if (ending == Ending::retry) {
        ReplyRecorder again(&t.shell);
        // The retry finds main and takes the reconnect path, so it never reaches the downloads
        // build that failed before.
        commands::connect({t.app, "launcher", again.reply()}, {std::string("en")});
        ASSERT_TRUE(again.first()->ok);
      } else {
        ASSERT_TRUE(t.shell.request_close("launcher").has_value());
      }
      EXPECT_FALSE(t.shell.window("launcher")->visible);
      // From here on the service's loads hide the start page again, as before the failure.
      ASSERT_TRUE(t.shell.show("launcher").has_value());
      t.shell.window("main")->description.handlers.page_load(LoadEvent::finished, "https://quorvale.app/");
      EXPECT_FALSE(t.shell.window("launcher")->visible);
    }
  }
}

// The connect's own last steps (hiding the start page) and its answer (which the page shows) come
// after a window that failed while the connect ran: the failure is shown once the answer is out.
TEST(ServiceWindow, AWindowThatFailsBeforeItsConnectHasAnsweredIsShownFailedAfterTheAnswer) {
  TestApp t;
  t.add("launcher");
  auto& state = t.app.state();
  // Setting the count by hand stands for a connect still at work, without needing a worker thread
  // whose timing would matter.
  state.connects_running = 1;
  state.local_pages.window_failed(t.app);
  // While the count is above zero the failure only waits: nothing is shown, and the start page is
  // not yet marked as failed.
  EXPECT_TRUE(t.shell.log().empty());
  EXPECT_FALSE(state.start_page_failure.load());
  state.connects_running = 0;
  state.local_pages.connect_answered(t.app);
  // The script runs before the window is shown, so the page has been told of the failure by the
  // time the user sees it.
  EXPECT_EQ(t.shell.log(), (Log{"evaluate launcher", "show launcher", "focus launcher"}));
  EXPECT_TRUE(state.start_page_failure.load());
  // Shown once: a later answer finds nothing waiting.
  t.shell.clear_log();
  state.local_pages.connect_answered(t.app);
  EXPECT_TRUE(t.shell.log().empty());
}

// The check is deliberately not marked as started here, so the flag can prove that none of these
// reports began one. Neither a finished page outside the service nor a service page that has only
// started loading counts.
TEST(ServiceWindow, OtherPageLoadReportsDoNothing) {
  const std::pair<LoadEvent, const char*> cases[] = {
      {LoadEvent::finished, "quorvale://localhost/load-error"},
      {LoadEvent::finished, "https://other.example/"},
      {LoadEvent::finished, "http://quorvale.app/"},
      {LoadEvent::finished, "https://u@quorvale.app/"},
      {LoadEvent::finished, ""},
      {LoadEvent::started, "https://quorvale.app/"},
  };
  for (const auto& [event, address] : cases) {
    SCOPED_TRACE(address);
    TestApp t;
    t.add("launcher", /*visible=*/true);
    service_window(t.app, std::nullopt).handlers.page_load(event, address);
    EXPECT_FALSE(t.app.state().update.check_started.load());
    EXPECT_TRUE(t.shell.log().empty());
  }
}

TEST(ServiceWindow, TheFirstFinishedServicePageStartsTheUpdateCheck) {
  // The check runs on a thread of its own that is never joined; the application it was given must
  // outlive it, so this one is never destroyed.
  static TestApp* const t = new TestApp;
  std::promise<void> asked;
  // Replaces the version lookup, so the test learns when the check asks. A promise can be set only
  // once, so a second question would throw.
  t->newer_version = [&asked] {
    asked.set_value();
    return std::optional<std::string>();
  };
  t->add("launcher", /*visible=*/true);
  const auto window = service_window(t->app, std::nullopt);
  window.handlers.page_load(LoadEvent::finished, "https://quorvale.app/");
  EXPECT_TRUE(t->app.state().update.check_started.load());
  EXPECT_FALSE(t->shell.window("launcher")->visible);
  // The wait ends as soon as the lookup is called; 30 seconds is only the limit for a slow
  // machine.
  EXPECT_EQ(asked.get_future().wait_for(std::chrono::seconds(30)), std::future_status::ready);
}

// ---------------------------------------------------------------------------------------------
// The language seed

TEST(LanguageSeed, EmbedsTheCodeAsOneJavaScriptStringLiteral) {
  // The placeholder includes its quotation marks, so one complete literal is swapped for another
  // and the code cannot end up quoted twice.
  const std::string_view placeholder = "\"@QUORVALE_SEED_LANGUAGE@\"";
  const std::string source(page_scripts::language_seed);
  const auto at = source.find(placeholder);
  ASSERT_NE(at, std::string::npos);

  struct Case {
    std::string code;
    std::string literal;
  };
  const Case cases[] = {
      {"de", R"("de")"},
      {"a\"b", R"("a\"b")"},
      {"back\\slash", R"("back\\slash")"},
      {"line\nbreak\r", R"("line\nbreak\r")"},
      {"sep\u2028par\u2029", R"("sep\u2028par\u2029")"},
      {"</script><script>alert(1)</script>", R"("</script><script>alert(1)</script>")"},
      {"'single'", R"("'single'")"},
      {"\x01", R"("\u0001")"},
      {"é", R"("\u00e9")"},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.code);
    std::string expected = source;
    expected.replace(at, placeholder.size(), c.literal);
    // Comparing the complete script also proves that nothing around the literal changed.
    EXPECT_EQ(language_seed_script(c.code), expected);
  }
}

} // namespace
} // namespace desktop
