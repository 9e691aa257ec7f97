// The command bridge: every call passes the key, the permission (window and local origin), the
// command name and the arguments, in that order, before any command code runs.
#include "desktop/bridge.hpp"

#include "desktop/commands.hpp"

#include "test_app.hpp"

#include <gtest/gtest.h>

#include <nlohmann/json.hpp>

#include <optional>
#include <string>
#include <string_view>
#include <vector>

namespace desktop {
namespace {

using testing::RecordedReply;
using testing::ReplyRecorder;
using testing::TestApp;

// Sends calls through handle_bridge_message against a fresh TestApp and checks three things: the
// returned outcome, the recorded reply and what the shell was asked to do. Most of the ground is
// covered by a table of cases, which body_of turns into JSON messages signed with the shared
// test_key. Separate tests look closer at connect, at the command table called without the bridge
// in front of it, and at the key itself.
const CallKey test_key("00112233445566778899aabbccddeeff");

// Which key body_of writes into the call; missing leaves the member out altogether.
enum class Key { right, wrong, missing };
// With any, a reply must still come, but it may be a success or a failure; with none, no reply may
// come.
enum class Answer { none, ok, failure, any };

// The rows fill this by position, so the order of the fields matters. The defaults describe a
// granted call that succeeds, which lets such rows stop after the arguments.
struct BridgeCase {
  const char* name;
  std::string window;
  std::string command;
  std::string page_url;
  // The text "null" sends a member whose value is null, which is a different case from
  // std::nullopt.
  std::optional<std::string> args; // JSON text of the arguments member; nothing leaves it out
  Key key = Key::right;
  CallOutcome outcome = CallOutcome::dispatched;
  Answer answer = Answer::ok;
  // Each text must be found, and they are looked for only when the reply is a failure.
  std::vector<std::string> failure_mentions{}; // texts the failure must contain
  // When set, key, command and args play no part in the body, so a malformed row can keep
  // Key::right and still carry no usable key.
  std::optional<std::string> raw_body{};       // sent instead of a built call
};

constexpr const char* launcher_page = "quorvale://localhost/index.html";
constexpr const char* update_page = "quorvale://localhost/update.html";
constexpr const char* downloads_page = "quorvale://localhost/download-status.html";
constexpr const char* service_page = "https://quorvale.app/";

// Builds the message text for a row. args must itself be valid JSON, since parse throws otherwise;
// broken JSON therefore has to go in as raw_body.
std::string body_of(const BridgeCase& c) {
  if (c.raw_body) return *c.raw_body;
  nlohmann::json call{{"id", 1}, {"cmd", c.command}};
  if (c.key == Key::right) call["key"] = test_key.text();
  // As long as the right key and made of the same digits, so only a comparison of the content can
  // tell them apart.
  if (c.key == Key::wrong) call["key"] = "ffeeddccbbaa99887766554433221100";
  if (c.args) call["args"] = nlohmann::json::parse(*c.args);
  return call.dump();
}

// Rows are grouped by the check that stops them. A row meant for a later check must pass the
// earlier ones: the rows with bad arguments use a granted window, a local page and the right key,
// or they would end as not_allowed or dropped.
std::vector<BridgeCase> bridge_cases() {
  std::vector<BridgeCase> cases{
      // Granted calls run.
      {"connect with language null", "launcher", "connect", launcher_page, R"({"language":null})"},
      {"connect without arguments", "launcher", "connect", launcher_page, std::nullopt},
      {"connect with arguments null", "launcher", "connect", launcher_page, "null"},
      {"connect ignores unknown members", "launcher", "connect", launcher_page, R"({"language":"de","x":[1]})"},
      {"launcher_language", "launcher", "launcher_language", launcher_page, std::nullopt},
      {"launcher_language ignores arguments", "launcher", "launcher_language", launcher_page, R"({"x":1})"},
      {"update_info", "update", "update_info", update_page, std::nullopt},
      {"dismiss_update", "update", "dismiss_update", update_page, "{}"},
      {"open_update_downloads", "update", "open_update_downloads", update_page, std::nullopt},
      {"hide_downloads", "downloads", "hide_downloads", downloads_page, std::nullopt},
      {"downloads_ready", "downloads", "downloads_ready", downloads_page, std::nullopt, Key::right,
       CallOutcome::dispatched, Answer::any},
      {"reveal_download ignores unknown members", "downloads", "reveal_download", downloads_page,
       R"({"token":"t1","extra":true})", Key::right, CallOutcome::dispatched, Answer::any},

      // Arguments of the wrong type or missing are refused before the command runs.
      {"connect with a number as language", "launcher", "connect", launcher_page, R"({"language":5})", Key::right,
       CallOutcome::invalid_arguments, Answer::failure, {"language", "connect"}},
      {"connect with an object as language", "launcher", "connect", launcher_page, R"({"language":{}})",
       Key::right, CallOutcome::invalid_arguments, Answer::failure, {"language", "connect"}},
      {"connect with arguments that are no object", "launcher", "connect", launcher_page, R"("de")", Key::right,
       CallOutcome::invalid_arguments, Answer::failure, {"connect", "object"}},
      {"reveal_download with arguments that are no object", "downloads", "reveal_download", downloads_page,
       R"(["t1"])", Key::right, CallOutcome::invalid_arguments, Answer::failure, {"reveal_download", "object"}},
      {"reveal_download without token", "downloads", "reveal_download", downloads_page, "{}", Key::right,
       CallOutcome::invalid_arguments, Answer::failure, {"token", "reveal_download"}},
      {"reveal_download without arguments", "downloads", "reveal_download", downloads_page, std::nullopt,
       Key::right, CallOutcome::invalid_arguments, Answer::failure, {"token", "reveal_download"}},
      {"reveal_download with a number as token", "downloads", "reveal_download", downloads_page, R"({"token":7})",
       Key::right, CallOutcome::invalid_arguments, Answer::failure, {"token", "reveal_download", "number"}},
      {"reveal_download with token null", "downloads", "reveal_download", downloads_page, R"({"token":null})",
       Key::right, CallOutcome::invalid_arguments, Answer::failure, {"token", "reveal_download"}},

      // Not granted to the window, or not a local page: not allowed, whatever the name.
      {"launcher_language from update", "update", "launcher_language", update_page, std::nullopt, Key::right,
       CallOutcome::not_allowed, Answer::failure},
      {"connect from update", "update", "connect", update_page, "{}", Key::right, CallOutcome::not_allowed,
       Answer::failure},
      {"dismiss_update from launcher", "launcher", "dismiss_update", launcher_page, std::nullopt, Key::right,
       CallOutcome::not_allowed, Answer::failure},
      {"reveal_download from launcher, arguments unchecked", "launcher", "reveal_download", launcher_page, "{}",
       Key::right, CallOutcome::not_allowed, Answer::failure},
      {"a ninth name from launcher", "launcher", "shutdown", launcher_page, std::nullopt, Key::right,
       CallOutcome::not_allowed, Answer::failure},
      {"a name in another case", "launcher", "Connect", launcher_page, std::nullopt, Key::right,
       CallOutcome::not_allowed, Answer::failure},
      {"no name", "launcher", "", launcher_page, std::nullopt, Key::right, CallOutcome::not_allowed,
       Answer::failure},
      {"a remote page in launcher", "launcher", "connect", service_page, "{}", Key::right, CallOutcome::not_allowed,
       Answer::failure},
      {"a local page on a port", "launcher", "connect", "quorvale://localhost:8080/index.html", "{}", Key::right,
       CallOutcome::not_allowed, Answer::failure},
#ifndef _WIN32
      {"the web form of the local origin on Linux", "launcher", "connect", "http://quorvale.localhost/index.html",
       "{}", Key::right, CallOutcome::not_allowed, Answer::failure},
#endif
      {"an unreadable page address", "launcher", "connect", "", "{}", Key::right, CallOutcome::not_allowed,
       Answer::failure},
      {"an unknown window", "about", "connect", launcher_page, "{}", Key::right, CallOutcome::not_allowed,
       Answer::failure},

      // Without the right key nothing happens at all, not even a refusal.
      {"wrong key", "launcher", "connect", launcher_page, "{}", Key::wrong, CallOutcome::dropped, Answer::none},
      {"missing key", "launcher", "connect", launcher_page, "{}", Key::missing, CallOutcome::dropped, Answer::none},
      {"wrong key from main", "main", "connect", service_page, "{}", Key::wrong, CallOutcome::dropped,
       Answer::none},
      {"key as a number", "launcher", "connect", launcher_page, std::nullopt, Key::right, CallOutcome::dropped,
       Answer::none, {}, R"({"key":1,"cmd":"connect"})"},
      {"key with a prefix of the right one", "launcher", "connect", launcher_page, std::nullopt, Key::right,
       CallOutcome::dropped, Answer::none, {},
       R"({"key":"00112233445566778899aabbccddeef","cmd":"connect"})"},
      {"malformed JSON", "launcher", "connect", launcher_page, std::nullopt, Key::right, CallOutcome::dropped,
       Answer::none, {}, R"({"key":"00112233445566778899aabbccddeeff","cmd":"connect")"},
      {"a call that is not an object", "launcher", "connect", launcher_page, std::nullopt, Key::right,
       CallOutcome::dropped, Answer::none, {}, R"(["00112233445566778899aabbccddeeff","connect"])"},
      {"an empty body", "launcher", "connect", launcher_page, std::nullopt, Key::right, CallOutcome::dropped,
       Answer::none, {}, ""},
  };
  // The service window is granted nothing, on its remote pages or on a local one.
  for (const auto* command : {"connect", "launcher_language", "update_info", "open_update_downloads",
                              "dismiss_update", "downloads_ready", "hide_downloads", "reveal_download"}) {
    // Eight commands on two pages give sixteen rows. The local page shows that a local origin does
    // not help a window without a grant. The rows share one name, and the trace tells them apart
    // by command and page.
    for (const auto* page : {service_page, launcher_page}) {
      cases.push_back({"any call from main", "main", command, page, "{}", Key::right, CallOutcome::not_allowed,
                       Answer::failure});
    }
  }
  return cases;
}

// Runs each row in its own TestApp, so no window, log entry or reply carries over to the next.
// Most checks are EXPECT, so one failing row does not hide the others, while a missing reply ends
// the test.
TEST(BridgeMessage, ChecksKeyPermissionNameAndArgumentsBeforeAnyCommandRuns) {
  for (const auto& c : bridge_cases()) {
    SCOPED_TRACE(std::string(c.name) + " (" + c.window + ", " + c.command + ", " + c.page_url + ")");
    TestApp t;
    t.add("launcher");
    // The launcher is there for every row; the calling window is added only when it is another
    // one, so that the launcher is not added twice.
    if (c.window != "launcher") t.add(c.window);
    ReplyRecorder replies(&t.shell);
    const BridgeMessage message{c.window, c.page_url, body_of(c), replies.reply().send};

    const CallOutcome outcome = handle_bridge_message(t.app, test_key, message);

    EXPECT_EQ(outcome, c.outcome);
    if (c.answer == Answer::none) {
      // Looked at straight after the call, without waiting.
      EXPECT_TRUE(replies.replies().empty());
    } else {
      // connect answers from a worker, so its reply may come after handle_bridge_message has
      // returned.
      ASSERT_TRUE(replies.wait_for(1)) << "no reply";
      const RecordedReply reply = replies.replies().front();
      if (c.answer != Answer::any) {
        EXPECT_EQ(reply.ok, c.answer == Answer::ok) << reply.json;
      }
      if (!reply.ok) {
        // Exceptions are turned off here: text that is not JSON gives a discarded value, which is
        // no string, so the assertion below fails and shows the text instead of the parser
        // throwing.
        const auto error = nlohmann::json::parse(reply.json, nullptr, false);
        ASSERT_TRUE(error.is_string()) << reply.json;
        // For a number as language, the error must name both "language" and "connect", so the
        // page's author can tell which argument of which command was refused.
        for (const auto& mention : c.failure_mentions)
          EXPECT_NE(error.get<std::string>().find(mention), std::string::npos) << reply.json << " lacks " << mention;
      }
      // Checked for successes and failures alike, since the reply goes back to the page that
      // called.
      EXPECT_EQ(reply.json.find(test_key.text()), std::string::npos) << "a reply repeats the key";
    }
    // Uses the actual outcome, not the expected one. The log must be empty although windows were
    // added above, so this relies on TestApp::add leaving no entry in it.
    if (outcome != CallOutcome::dispatched) {
      // Refused or dropped: no command code ran, so the shell saw nothing.
      EXPECT_TRUE(t.shell.log().empty()) << ::testing::PrintToString(t.shell.log());
      EXPECT_TRUE(t.shell.opened().empty());
    }
    // Matters when a row that expects no answer is dispatched after all: the branch above did not
    // wait, and the worker's reply should be in before the TestApp goes out of scope.
    if (c.command == "connect" && outcome == CallOutcome::dispatched) {
      ASSERT_TRUE(replies.wait_for(1));
    }
    // Holds for every row, including those with Answer::any: a call is answered once or not at
    // all.
    EXPECT_LE(replies.replies().size(), 1u);
  }
}

// A null language, null arguments and no arguments member must all lead to the same main window.
TEST(BridgeMessage, ConnectWithoutLanguageOpensTheServiceWithoutSeed) {
  for (const auto* args : {R"(,"args":{"language":null})", R"(,"args":null)", ""}) {
    SCOPED_TRACE(args);
    TestApp t;
    t.add("launcher");
    ReplyRecorder replies;
    // Joined by hand so that the arguments member can be left out entirely; the first form gives
    // {"key":"...","cmd":"connect","args":{"language":null}}.
    const std::string body = R"({"key":")" + test_key.text() + R"(","cmd":"connect")" + args + "}";
    ASSERT_EQ(handle_bridge_message(t.app, test_key, {"launcher", launcher_page, body, replies.reply().send}),
              CallOutcome::dispatched);
    const auto reply = replies.first();
    ASSERT_TRUE(reply.has_value());
    EXPECT_TRUE(reply->ok);
    // connect has no result to hand back, so its success is the JSON text null.
    EXPECT_EQ(reply->json, "null");
    const auto* main = t.shell.window("main");
    ASSERT_NE(main, nullptr);
    EXPECT_EQ(main->description.language, std::nullopt);
    // The count is exact, so a script added to or taken from the main window's set fails here and
    // the number has to be changed with it.
    EXPECT_EQ(main->description.init_scripts.size(), 5u);
  }
}

// Starts once with a hidden and once with a visible launcher, because a command that wrongly
// showed or hid the window would go unnoticed in one of the two.
TEST(BridgeMessage, RefusedConnectArgumentsLeaveTheLauncherAsItWas) {
  for (const bool shown : {false, true}) {
    TestApp t;
    t.add("launcher", shown);
    ReplyRecorder replies;
    const std::string body = R"({"key":")" + test_key.text() + R"(","cmd":"connect","args":{"language":1}})";
    EXPECT_EQ(handle_bridge_message(t.app, test_key, {"launcher", launcher_page, body, replies.reply().send}),
              CallOutcome::invalid_arguments);
    // No wait is needed: a refusal of the arguments is sent before handle_bridge_message returns.
    ASSERT_EQ(replies.replies().size(), 1u);
    EXPECT_FALSE(replies.replies()[0].ok);
    EXPECT_TRUE(t.shell.log().empty()) << ::testing::PrintToString(t.shell.log());
    EXPECT_EQ(t.shell.window("launcher")->visible, shown);
    EXPECT_FALSE(t.shell.window("launcher")->focused);
    // No main window may exist, which shows that connect stopped before opening the service.
    EXPECT_EQ(t.shell.window("main"), nullptr);
  }
}

// Calls dispatch_command directly, past the key and permission checks, to compare the granted
// names with the commands that exist.
TEST(CommandTable, EveryGrantedNameHasACommandAndOthersAreNotFound) {
  // Walks the real permission list, so a name granted later is tested here without any change, and
  // fails if it has no command.
  for (const auto& permission : permissions()) {
    for (const auto command : permission.commands) {
      SCOPED_TRACE(std::string(command));
      TestApp t;
      t.add("launcher");
      ReplyRecorder replies;
      // The token is there for reveal_download, which refuses to run without one. The window label
      // "x" is accepted for every command: the table does not check grants, so its caller must.
      const auto outcome =
          dispatch_command(command, nlohmann::json::object({{"token", "t"}}), CallContext{t.app, "x", replies.reply()});
      EXPECT_EQ(outcome, CallOutcome::dispatched);
      // Also keeps the TestApp alive until connect's worker has answered.
      EXPECT_TRUE(replies.wait_for(1)); // every command answers, connect from its worker
    }
  }
  TestApp t;
  ReplyRecorder replies;
  // Names are compared exactly: another case or a trailing space is enough to miss.
  for (const auto* unknown : {"shutdown", "", "Connect", "connect "})
    EXPECT_EQ(dispatch_command(unknown, nlohmann::json::object(), CallContext{t.app, "launcher", replies.reply()}),
              CallOutcome::not_found)
        << unknown;
  EXPECT_TRUE(replies.replies().empty()); // the bridge words the refusal, not the table
  EXPECT_TRUE(t.shell.log().empty());
}

// Both keys are generated in one process, so a value computed once and reused would fail the last
// check.
TEST(CallKey, IsThirtyTwoHexDigitsFreshEachRun) {
  const auto first = CallKey::generate();
  const auto second = CallKey::generate();
  // generate can come back empty, so both results are asserted before they are dereferenced.
  ASSERT_TRUE(first.has_value());
  ASSERT_TRUE(second.has_value());
  EXPECT_EQ(first->text().size(), 32u);
  // Only lower-case digits are allowed, in line with matches, which tells upper case from lower
  // case.
  EXPECT_EQ(first->text().find_first_not_of("0123456789abcdef"), std::string::npos) << first->text();
  EXPECT_NE(first->text(), second->text());
}

TEST(CallKey, MatchesOnlyTheWholeKey) {
  const std::string key = test_key.text();
  EXPECT_TRUE(test_key.matches(key));
  EXPECT_FALSE(test_key.matches(""));
  // The first 31 characters are right, so a comparison that stopped at the end of the shorter text
  // would accept this; the next line tries the same with one character too many.
  EXPECT_FALSE(test_key.matches(key.substr(0, 31)));
  EXPECT_FALSE(test_key.matches(key + "0"));
  EXPECT_FALSE(test_key.matches("00112233445566778899AABBCCDDEEFF"));
  std::string last_differs = key;
  // The key ends in "ff" and the copy in "fe", so the difference is found only if the comparison
  // reaches the 32nd character.
  last_differs.back() = 'e';
  EXPECT_FALSE(test_key.matches(last_differs));
}

} // namespace
} // namespace desktop
