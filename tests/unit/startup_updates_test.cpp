// The once-per-run update check, its prompt window and the prompt's three commands.
#include "desktop/update/check.hpp"
#include "desktop/update/prompt.hpp"

#include "desktop/close_policy.hpp"
#include "desktop/commands.hpp"
#include "desktop/state.hpp"
#include "test_app.hpp"

#include <gtest/gtest.h>

#include <mutex>
#include <optional>
#include <string>
#include <vector>

namespace desktop {
namespace {

using testing::FakeShell;
using testing::ReplyRecorder;
using Op = FakeShell::Operation;
using testing::TestApp;
using Log = std::vector<std::string>;

// Follows a found version from the update check to the prompt's commands, against a fake shell
// that logs its operations and can be told to fail one. The check records the version in the
// application's state and then, if the main window exists, has the prompt built; update_info reads
// the recorded version back for the page. The other two commands act on the open prompt and answer
// through a recorder. The recorded version sits behind a lock, so the tests take a copy of it.
std::optional<std::string> recorded_version(Application& app) {
  return **app.state().update.available_version.lock();
}

// The version is captured by value, so the finder stays usable after the argument is gone. An
// empty optional stands for a check that found nothing newer.
NewerVersionFinder finds(std::optional<std::string> version) {
  return [version] { return version; };
}

// ---------------------------------------------------------------------------------------------
// The check

TEST(UpdateCheck, RecordsANewerVersionAndOpensThePromptOnlyOverMain) {
  struct Case {
    const char* name;
    std::optional<std::string> found;
    std::vector<std::string> windows_before;
    std::optional<std::string> recorded;
    Log log;
  };
  // The launcher alone is not enough for a prompt, but the version is still recorded. With a
  // prompt already there the build is requested all the same, so the check itself does not look
  // for an existing one.
  const Case cases[] = {
      {"nothing found", std::nullopt, {"main", "launcher"}, std::nullopt, {}},
      {"found with main", "0.6.0", {"main"}, "0.6.0", {"build update"}},
      {"found without main", "0.6.0", {"launcher"}, "0.6.0", {}},
      {"found while a prompt exists already", "1.0.0", {"main", "update"}, "1.0.0", {"build update"}},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.name);
    // A new application for each case, since the recorded version and the shell's log would
    // otherwise carry over.
    TestApp t;
    // Adding a window this way leaves nothing in the log, so the log compared below holds just
    // what the check did.
    for (const auto& label : c.windows_before) t.add(label, true);
    run_update_check(t.app, finds(c.found));
    EXPECT_EQ(recorded_version(t.app), c.recorded);
    EXPECT_EQ(t.shell.log(), c.log);
  }
}

TEST(UpdateCheck, ThePromptIsACentredFixedSizeWindowOwnedByMain) {
  TestApp t;
  t.add("main", true);
  run_update_check(t.app, finds("0.6.0"));
  const auto* update = t.shell.window("update");
  ASSERT_NE(update, nullptr);
  const WindowDescription& window = update->description;
  EXPECT_EQ(window.label, "update");
  EXPECT_EQ(window.content, Content::packed_page);
  EXPECT_EQ(window.address, "update.html");
  EXPECT_EQ(window.title, "Quorvale");
  EXPECT_EQ(window.owner, "main");
  EXPECT_EQ(window.inner_size, (Size{480, 300}));
  EXPECT_FALSE(window.resizable);
  EXPECT_TRUE(window.centered);
  EXPECT_TRUE(window.visible);
  EXPECT_TRUE(window.decorated);
  EXPECT_TRUE(window.focus);
  EXPECT_EQ(window.min_inner_size, std::nullopt);
}

TEST(UpdateCheck, TheVersionIsRecordedBeforeThePromptIsBuilt) {
  TestApp t;
  t.add("main", true);
  // Stays empty if the build never happens, so the comparison at the end fails in that case too.
  std::optional<std::string> seen_at_build;
  // Runs during the operation, so it sees the state as the prompt is being built. Checking after
  // the call could not tell the two orders apart, and a prompt built first could ask for the
  // version while it is still null.
  t.shell.on_operation = [&](const std::string& operation) {
    if (operation == "build update") seen_at_build = recorded_version(t.app);
  };
  run_update_check(t.app, finds("0.10.2"));
  EXPECT_EQ(seen_at_build, "0.10.2");
}

TEST(UpdateCheck, AFailedBuildKeepsTheVersionAndShowsNothing) {
  TestApp t;
  t.add("main", true);
  // Must be set before the check runs. The version has to survive the failure, because update_info
  // can still hand it out without a prompt.
  t.shell.fail({Op::build_window, "update"}, "cannot build");
  run_update_check(t.app, finds("0.6.0"));
  EXPECT_EQ(recorded_version(t.app), "0.6.0");
  EXPECT_EQ(t.shell.window("update"), nullptr);
}

TEST(UpdateCheck, AStartedCheckIsNotStartedAgain) {
  TestApp t;
  t.add("main", true);
  // Raised by hand to stand for an earlier check. The main window is present, so a second check
  // would have had what it needs to open a prompt.
  t.app.state().update.check_started = true;
  start_update_check(t.app);
  EXPECT_TRUE(t.app.state().update.check_started.load());
  EXPECT_EQ(recorded_version(t.app), std::nullopt);
  EXPECT_TRUE(t.shell.log().empty());
}

// ---------------------------------------------------------------------------------------------
// The prompt's navigation

TEST(UpdateWindow, NavigatesOnlyToItsOwnPageAndOpensNothing) {
  // The scheme and host match in any case, the path exactly. A query or fragment makes no
  // difference, while a port, a user name or a trailing slash after the page's name is enough for
  // a refusal. Dot segments are resolved first, so help/../update.html counts as the page itself.
  const std::pair<const char*, bool> cases[] = {
      {"quorvale://localhost/update.html", true},
      {"quorvale://localhost/update.html?x=1", true},
      {"quorvale://localhost/update.html#later", true},
      {"QUORVALE://LOCALHOST/update.html", true},
      {"quorvale://localhost/help/../update.html", true}, // the path as the parser resolves it
      {"quorvale://localhost/index.html", false},
      {"quorvale://localhost/download-status.html", false},
      {"quorvale://localhost/", false},
      {"quorvale://localhost/update.html/", false},
      {"quorvale://localhost/UPDATE.html", false},
      {"quorvale://localhost:8080/update.html", false},
      {"quorvale://user@localhost/update.html", false},
      {"quorvale://user:pw@localhost/update.html", false},
      {"quorvale://other/update.html", false},
#ifdef _WIN32
      {"http://quorvale.localhost/update.html", true}, // the web view's form of the local origin
#else
      {"http://quorvale.localhost/update.html", false}, // the web form is the Windows one
#endif
      {"https://quorvale.app/update.html", false},
      {"https://get.quorvale.app/site/downloads", false},
      {"about:blank", false},
      {"update.html", false},
      {"", false},
  };
  // The prompt as the check builds it, so that its handlers could reach this shell if they tried.
  TestApp t;
  // Without the main window the check would record the version and build no prompt to take the
  // handlers from.
  t.add("main", true);
  run_update_check(t.app, finds("0.6.0"));
  ASSERT_NE(t.shell.window("update"), nullptr);
  const WindowDescription& window = t.shell.window("update")->description;
  for (const auto& [target, allowed] : cases) EXPECT_EQ(window.handlers.navigation({target}), allowed) << target;
  // Calling an empty std::function throws, so the handler's presence is settled first.
  ASSERT_TRUE(window.handlers.new_window);
  window.handlers.new_window("https://quorvale.app/");
  // Even the prompt's own address, allowed as a navigation, opens nothing as a new window.
  window.handlers.new_window("quorvale://localhost/update.html");
  EXPECT_TRUE(t.shell.opened().empty());
}

// ---------------------------------------------------------------------------------------------
// update_info

TEST(UpdateInfo, ObjectMembersInFixedOrder) {
  TestApp t;
  // Unknown values are present as null, not left out. Comparing the dumped text rather than the
  // members also pins their order.
  EXPECT_EQ(update_info_object(t.app).dump(), R"({"available":null,"installed":"0.5.7","language":null})");
  run_update_check(t.app, finds("0.6.0")); // no main: recorded only
  EXPECT_EQ(update_info_object(t.app).dump(), R"({"available":"0.6.0","installed":"0.5.7","language":null})");

  ReplyRecorder replies;
  commands::update_info({t.app, "update", replies.reply()});
  // Exactly one reply is expected, and its text must be that of the object checked above.
  ASSERT_EQ(replies.replies().size(), 1u);
  EXPECT_TRUE(replies.replies()[0].ok);
  EXPECT_EQ(replies.replies()[0].json, R"({"available":"0.6.0","installed":"0.5.7","language":null})");
}

TEST(UpdateInfo, CarriesTheStoredLanguage) {
  TestApp t;
  // The stored text ends in a line break, which must not reach the page: the expected value is
  // plain ru.
  t.language.write("ru\n");
  EXPECT_EQ(update_info_object(t.app).dump(), R"({"available":null,"installed":"0.5.7","language":"ru"})");
}

// ---------------------------------------------------------------------------------------------
// dismiss_update and open_update_downloads

// The update prompt over the service window, closed through the client's own close policy.
void prepare_prompt(TestApp& t) {
  // The launcher is hidden and the main window visible, so a test can tell whether closing the
  // prompt changed either of them.
  t.add("launcher", false);
  t.add("main", true);
  t.add("update", true);
  // The handler refers to t, so it must not be called after the test's application is gone;
  // storing it in t's own shell keeps the two together.
  t.shell.close_handler = [&t](std::string_view label) { return close_policy(t.shell, label); };
}

TEST(DismissUpdate, ClosesThePromptAndRepliesNull) {
  TestApp t;
  prepare_prompt(t);
  ReplyRecorder replies;
  commands::dismiss_update({t.app, "update", replies.reply()});
  ASSERT_EQ(replies.replies().size(), 1u);
  EXPECT_TRUE(replies.replies()[0].ok);
  EXPECT_EQ(replies.replies()[0].json, "null");
  EXPECT_EQ(t.shell.window("update"), nullptr);
  EXPECT_TRUE(t.shell.window("main")->visible);
  EXPECT_FALSE(t.shell.window("launcher")->visible);
  // Closing the prompt must not end the application, which is why the close goes through the real
  // policy here.
  EXPECT_EQ(t.shell.exit_status(), std::nullopt);
  EXPECT_EQ(t.shell.log(), (Log{"close update"}));
}

TEST(DismissUpdate, AFailedCloseRequestStillRepliesNull) {
  TestApp t;
  prepare_prompt(t);
  // The error is dropped on purpose of the command's contract: the reply stays null, whereas
  // open_update_downloads passes the same failure on.
  t.shell.fail({Op::request_close, "update"}, "no UI thread");
  ReplyRecorder replies;
  commands::dismiss_update({t.app, "update", replies.reply()});
  ASSERT_EQ(replies.replies().size(), 1u);
  EXPECT_TRUE(replies.replies()[0].ok);
  EXPECT_EQ(replies.replies()[0].json, "null");
}

TEST(OpenUpdateDownloads, OpensTheDownloadPageThenClosesThePrompt) {
  const std::string open_page = "open https://get.quorvale.app/site/downloads";
  struct Case {
    // An empty value means that nothing fails. Otherwise this one call is made to fail and the
    // same value names the error expected in the reply.
    std::optional<FakeShell::Call> failing; // the call that fails, with its own log line in the error
    Log log;
    bool prompt_open_after;
  };
  // The order shows in the failures. If the page cannot be opened, the close is never requested
  // and the prompt stays for another try. If the close fails, the page has already been opened,
  // and the prompt stays as well.
  const Case cases[] = {
      {std::nullopt, {open_page, "close update"}, false},
      {FakeShell::Call{Op::open_with_default_handler, "https://get.quorvale.app/site/downloads"}, {open_page}, true},
      {FakeShell::Call{Op::request_close, "update"}, {open_page, "close update"}, true},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.failing ? c.failing->logged() : "nothing fails");
    TestApp t;
    prepare_prompt(t);
    // The text contains the failing call's log line, so the reply shows which failure was passed
    // on.
    if (c.failing) t.shell.fail(*c.failing, "shell text for " + c.failing->logged());
    ReplyRecorder replies;
    commands::open_update_downloads({t.app, "update", replies.reply()});
    ASSERT_EQ(replies.replies().size(), 1u);
    const auto reply = replies.replies()[0];
    EXPECT_EQ(reply.ok, !c.failing);
    // An error is sent as a JSON string, so dump() supplies the quotes and escapes for the
    // comparison; success is a bare null.
    EXPECT_EQ(reply.json, !c.failing ? "null" : nlohmann::json("shell text for " + c.failing->logged()).dump());
    EXPECT_EQ(t.shell.log(), c.log);
    // The log holds attempts, this list holds successes: a failed opening is in the log but not
    // here, while a failed close leaves the opened page in both.
    EXPECT_EQ(t.shell.opened(), c.failing && c.failing->logged() == open_page
                                    ? Log{}
                                    : Log{"https://get.quorvale.app/site/downloads"});
    EXPECT_EQ(t.shell.window("update") != nullptr, c.prompt_open_after);
    EXPECT_EQ(t.shell.exit_status(), std::nullopt);
  }
}

} // namespace
} // namespace desktop
