// The permission policy, the remembered permission answers, the prompt's words and the spelling
// dictionaries.
#include "desktop/permissions/texts.hpp"
#include "desktop/permissions/decisions.hpp"
#include "desktop/permissions/policy.hpp"
#include "desktop/spelling.hpp"

#include <gtest/gtest.h>

#include <unistd.h>

#include <algorithm>
#include <array>
#include <iostream>
#include <filesystem>
#include <fstream>
#include <set>
#include <sstream>
#include <string>

namespace desktop {
namespace {

constexpr std::string_view service = "https://quorvale.app";

// Gives each test its own folder, so answers saved by one test cannot reach another. The same
// fixture serves the Policy tests, because a policy is built on the same file of answers.
class Decisions : public ::testing::Test {
protected:
  void SetUp() override {
    // The process id keeps apart copies of the test program that run at the same time, the test's
    // name keeps apart the tests within one copy.
    m_folder = std::filesystem::temp_directory_path() /
               ("quorvale-permissions-" + std::to_string(::getpid()) + "-" +
                ::testing::UnitTest::GetInstance()->current_test_info()->name());
    // A run that was killed leaves its folder behind, and a later process can get the same id. Its
    // old answers would then be loaded here. Removing a folder that does not exist is no error.
    std::filesystem::remove_all(m_folder);
    std::filesystem::create_directories(m_folder);
  }
  void TearDown() override { std::filesystem::remove_all(m_folder); }

  // The "data" folder is not made by SetUp, so the first `remember` of a test has to create it. It
  // holds nothing else, which lets a test count its entries to find leftovers.
  std::filesystem::path file() const { return m_folder / "data" / std::string(permission_file_name); }
  void write(const std::string& content) const {
    // An output stream creates a file but not the folders above it.
    std::filesystem::create_directories(file().parent_path());
    std::ofstream(file(), std::ios::binary) << content;
  }
  // Returns the bytes unchanged. A file that cannot be opened reads as an empty string, just as an
  // empty file does.
  std::string read(const std::filesystem::path& path) const {
    std::ifstream in(path, std::ios::binary);
    std::ostringstream text;
    text << in.rdbuf();
    return text.str();
  }
  // Loads `file()` and returns what it wrote on standard error.
  std::string load(PermissionDecisions& decisions) const {
    std::ostringstream captured;
    auto* const original = std::cerr.rdbuf(captured.rdbuf());
    decisions.load();
    // The stream must get its own buffer back before `captured` is destroyed, or the next write to
    // standard error would use a buffer that is gone.
    std::cerr.rdbuf(original);
    return captured.str();
  }

  std::filesystem::path m_folder;
};

TEST_F(Decisions, AnAnswerIsRememberedPerOriginAndKindAcrossRuns) {
  PermissionDecisions first(file());
  EXPECT_EQ(load(first), "");
  EXPECT_EQ(first.decision(service, PermissionKind::notifications), std::nullopt);
  // One call can store the same answer for several kinds, as a request for microphone and camera
  // together needs. Each kind can still be asked for separately afterwards.
  const std::array both{PermissionKind::microphone, PermissionKind::camera};
  ASSERT_TRUE(first.remember(service, both, true));
  ASSERT_TRUE(first.remember(service, std::array{PermissionKind::notifications}, false));
  ASSERT_TRUE(first.remember("https://other.example", std::array{PermissionKind::notifications}, true));

  // A second object on the same path stands for the next run: it shares no memory with the first,
  // so what it answers must have come from the file.
  PermissionDecisions second(file());
  EXPECT_EQ(load(second), "");
  EXPECT_EQ(second.decision(service, PermissionKind::microphone), true);
  EXPECT_EQ(second.decision(service, PermissionKind::camera), true);
  EXPECT_EQ(second.decision(service, PermissionKind::notifications), false);
  // An answer has three values: true, false and none. A kind never asked for gives none, which
  // must stay distinct from a block, since none leads to a prompt and false to a denial.
  EXPECT_EQ(second.decision(service, PermissionKind::screen), std::nullopt);
  EXPECT_EQ(second.decision("https://quorvale.app:8443", PermissionKind::microphone), std::nullopt);
  EXPECT_EQ(second.origins(PermissionKind::notifications, true), std::vector<std::string>{"https://other.example"});
  EXPECT_EQ(second.origins(PermissionKind::notifications, false), std::vector<std::string>{std::string(service)});
  // Nothing is left beside the file.
  EXPECT_EQ(std::distance(std::filesystem::directory_iterator(file().parent_path()), {}), 1);
}

TEST_F(Decisions, ADamagedFileIsSetAsideWithOneLineAndNothingIsAssumed) {
  // The samples fail at different depths: text that is no complete JSON, a top level that is no
  // object, an origin without an object, an answer that is no string, and a string that is neither
  // "allow" nor "block". The last one needs its length of 4, because a plain literal would end at
  // the first zero byte.
  const std::string damaged[] = {
      "", "{\"https://quorvale.app\": {\"notifications\": \"allow\"", "[]", "{\"https://quorvale.app\": true}",
      "{\"https://quorvale.app\": {\"notifications\": true}}", "{\"https://quorvale.app\": {\"camera\": \"maybe\"}}",
      std::string("\0\0\0\0", 4),
  };
  for (const auto& content : damaged) {
    SCOPED_TRACE(content);
    // Clears the copy set aside in the round before, so the comparison below reads what this round
    // produced.
    std::filesystem::remove(file().string() + ".damaged");
    write(content);
    PermissionDecisions decisions(file());
    const std::string said = load(decisions);
    EXPECT_EQ(std::count(said.begin(), said.end(), '\n'), 1) << said;
    EXPECT_NE(said.find(file().string()), std::string::npos) << said;
    // The damaged file is moved, not copied: its path is free again for new answers, and its bytes
    // are kept unchanged under the other name.
    EXPECT_FALSE(std::filesystem::exists(file()));
    EXPECT_EQ(read(file().string() + ".damaged"), content);
    // The cut-off sample already contains an "allow" for notifications, yet nothing is taken from
    // it: a file is used as a whole or not at all.
    EXPECT_EQ(decisions.decision(service, PermissionKind::notifications), std::nullopt);
    EXPECT_EQ(decisions.decision(service, PermissionKind::camera), std::nullopt);
  }
}

TEST_F(Decisions, KindsOfALaterVersionAreNoDamage) {
  // An unknown kind is skipped without a word and the rest of the file still counts, so "camera"
  // is read as blocked. This differs from an unknown answer to a known kind, such as "maybe",
  // which makes the whole file damaged.
  write(R"({"https://quorvale.app": {"midi": "allow", "camera": "block"}})");
  PermissionDecisions decisions(file());
  EXPECT_EQ(load(decisions), "");
  EXPECT_EQ(decisions.decision(service, PermissionKind::camera), false);
}

TEST_F(Decisions, AFailedWriteKeepsThePreviousFileWholeAndTheAnswerForThisRun) {
  PermissionDecisions decisions(file());
  ASSERT_TRUE(decisions.remember(service, std::array{PermissionKind::notifications}, true));
  const std::string before = read(file());
  // A folder where the temporary file would go makes the write fail as a full disk would.
  std::filesystem::create_directories(file().string() + ".tmp-" + std::to_string(::getpid()) + "/x");
  // The blocking folder contains "x", so it can be neither opened for writing nor removed as an
  // empty folder. The save fails before the real file is touched.
  const auto failed = decisions.remember(service, std::array{PermissionKind::camera}, false);
  EXPECT_FALSE(failed);
  EXPECT_EQ(read(file()), before);
  // Memory and file differ from here on: the block holds for this object, while the file still has
  // the notifications answer alone.
  EXPECT_EQ(decisions.decision(service, PermissionKind::camera), false);
}

using Policy = Decisions;

// The origin is checked first: a page that is not of the window's own origin is denied even when
// the answer on file is "allow". After that one blocked kind denies the request, all kinds allowed
// allow it, and anything else asks the user. With the microphone allowed, a request for both
// devices gives deny if the camera is blocked and ask_user if the camera has no answer.
TEST_F(Policy, OnlyTheWindowsOwnTopLevelOriginAsksAndRememberedAnswersCombine) {
  using enum PermissionAsk;
  using enum PermissionVerdict;
  struct Remembered {
    PermissionKind kind;
    bool allowed;
  };
  struct Case {
    const char* name;
    std::vector<Remembered> remembered; // for the service origin
    std::string_view page;              // the window's top-level page
    PermissionAsk ask;
    PermissionVerdict verdict;
  };
  // The kinds keep their full names because PermissionKind and PermissionAsk share names such as
  // `camera`; the short ones here are asks and verdicts.
  const std::vector<Case> cases{
      {"never asked", {}, "https://quorvale.app/channels/7", notifications, ask_user},
      {"allowed", {{PermissionKind::notifications, true}}, "https://quorvale.app/", notifications, allow},
      {"blocked", {{PermissionKind::notifications, false}}, "https://quorvale.app/", notifications, deny},
      {"the default port is the same origin", {{PermissionKind::camera, true}}, "https://quorvale.app:443/x", camera,
       allow},
      {"all of the request allowed", {{PermissionKind::microphone, true}, {PermissionKind::camera, true}},
       "https://quorvale.app/", microphone_and_camera, allow},
      {"one of the request blocked", {{PermissionKind::microphone, true}, {PermissionKind::camera, false}},
       "https://quorvale.app/", microphone_and_camera, deny},
      {"a block decides before an unanswered kind", {{PermissionKind::camera, false}}, "https://quorvale.app/",
       microphone_and_camera, deny},
      {"part of the request unanswered", {{PermissionKind::microphone, true}}, "https://quorvale.app/",
       microphone_and_camera, ask_user},
      {"an answer for another kind", {{PermissionKind::microphone, true}}, "https://quorvale.app/", screen,
       ask_user},
      {"another origin in the window", {{PermissionKind::notifications, true}}, "https://other.example/",
       notifications, deny},
      {"another port", {}, "https://quorvale.app:8443/", notifications, deny},
      {"plain http", {}, "http://quorvale.app/", notifications, deny},
      {"user information", {}, "https://user@quorvale.app/", notifications, deny},
      {"a local page", {}, "quorvale://localhost/index.html", notifications, deny},
      {"the shell's error page", {}, "quorvale://localhost/load-error", camera, deny},
      {"no page the web view can name", {}, "", notifications, deny},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.name);
    // The rows share one path, so the answers of the row before must go first. A row that
    // remembers nothing then runs without a file, which counts as no answers and not as damage.
    std::filesystem::remove(file());
    PermissionDecisions earlier(file());
    for (const auto& answer : c.remembered)
      ASSERT_TRUE(earlier.remember(service, std::array{answer.kind}, answer.allowed));
    // Built after the answers were written and then loaded, so the verdict rests on the file and
    // not on the object that wrote it.
    PermissionPolicy policy(file());
    policy.load();
    EXPECT_EQ(policy.request(service, c.page, c.ask), c.verdict);
    // A window of no web application has no origin of its own to ask for.
    EXPECT_EQ(policy.request("", c.page, c.ask), deny);
  }
}

// Follows one policy through prompt, closing, answer and next run. `answered` returns whether the
// request at hand may go ahead: true for an allow, false for a block and for a prompt that was
// closed.
TEST_F(Policy, AnAnswerIsRememberedForEveryKindOfTheRequestAndAClosedPromptForNone) {
  PermissionPolicy policy(file());
  policy.load();
  const std::string_view page = "https://quorvale.app/call";
  EXPECT_EQ(policy.request(service, page, PermissionAsk::microphone_and_camera), PermissionVerdict::ask_user);
  // Closed without an answer: this request is denied, and the next one asks again.
  EXPECT_FALSE(policy.answered(service, PermissionAsk::microphone_and_camera, std::nullopt));
  // No answer was given before, so a file here could only come from the closed prompt. Storing
  // that as a block would silence later prompts.
  EXPECT_FALSE(std::filesystem::exists(file()));
  EXPECT_EQ(policy.request(service, page, PermissionAsk::microphone_and_camera), PermissionVerdict::ask_user);

  EXPECT_TRUE(policy.answered(service, PermissionAsk::microphone_and_camera, true));
  EXPECT_FALSE(policy.answered(service, PermissionAsk::notifications, false));
  // The answer to the combined request was stored for each of its kinds, so the microphone or the
  // camera alone is now allowed without another prompt.
  for (const auto ask : {PermissionAsk::microphone, PermissionAsk::camera, PermissionAsk::microphone_and_camera})
    EXPECT_EQ(policy.request(service, page, ask), PermissionVerdict::allow);
  EXPECT_EQ(policy.request(service, page, PermissionAsk::notifications), PermissionVerdict::deny);
  EXPECT_EQ(policy.request(service, page, PermissionAsk::screen), PermissionVerdict::ask_user);
  EXPECT_EQ(policy.origins(PermissionKind::notifications, false), std::vector<std::string>{std::string(service)});

  // The next run reads what this one remembered.
  PermissionPolicy next(file());
  next.load();
  EXPECT_EQ(next.request(service, page, PermissionAsk::microphone_and_camera), PermissionVerdict::allow);
  EXPECT_EQ(next.request(service, page, PermissionAsk::notifications), PermissionVerdict::deny);
}

TEST_F(Policy, AnAnswerThatCannotBeSavedHoldsForThisRunWithOneLine) {
  PermissionPolicy policy(file());
  policy.load();
  // A folder where the temporary file would go makes the write fail as a full disk would.
  std::filesystem::create_directories(file().string() + ".tmp-" + std::to_string(::getpid()) + "/x");
  std::ostringstream captured;
  auto* const original = std::cerr.rdbuf(captured.rdbuf());
  // The result is the user's answer, not the success of the save: the request is granted although
  // the write fails.
  const bool allowed = policy.answered(service, PermissionAsk::camera, true);
  std::cerr.rdbuf(original);
  const std::string said = captured.str();
  EXPECT_TRUE(allowed);
  // Searching backwards from position 0 can match at the very start alone, so this checks that the
  // line begins with these words.
  EXPECT_EQ(said.rfind("Quorvale could not save the permission decision: ", 0), 0u) << said;
  EXPECT_EQ(std::count(said.begin(), said.end(), '\n'), 1) << said;
  EXPECT_EQ(policy.request(service, "https://quorvale.app/", PermissionAsk::camera), PermissionVerdict::allow);
}

TEST_F(Policy, ARequestTheWebViewAttributesToAnotherOriginIsDeniedWhateverThePage) {
  PermissionPolicy policy(file());
  policy.load();
  // With notifications allowed, each notifications row below that expects a denial shows that the
  // origin check outranks a stored answer. The camera has no answer, so it gives ask_user when
  // both origins fit.
  policy.answered(service, PermissionAsk::notifications, true);
  using enum PermissionVerdict;
  // `page` is what the window shows at its top level, `asking` the origin that the web view names
  // for the request. Both must match the window's origin, with or without a trailing slash. An
  // empty `asking` is denied, not taken for the page's own.
  struct Case {
    std::string_view page, asking;
    PermissionAsk ask;
    PermissionVerdict verdict;
  };
  const Case cases[] = {
      {"https://quorvale.app/chat", "https://quorvale.app/", PermissionAsk::notifications, allow},
      {"https://quorvale.app/chat", "https://quorvale.app", PermissionAsk::camera, ask_user},
      {"https://quorvale.app/chat", "https://widget.example/", PermissionAsk::notifications, deny}, // a frame
      {"https://quorvale.app/chat", "https://quorvale.app:8443/", PermissionAsk::camera, deny},
      {"https://quorvale.app/chat", "http://quorvale.app/", PermissionAsk::camera, deny},
      {"https://quorvale.app/chat", "", PermissionAsk::microphone, deny},
      {"https://other.example/", "https://quorvale.app/", PermissionAsk::notifications, deny},
      {"", "https://quorvale.app/", PermissionAsk::notifications, deny},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(std::string(c.page) + " asked by " + std::string(c.asking));
    EXPECT_EQ(policy.request(service, c.page, c.asking, c.ask), c.verdict);
    EXPECT_EQ(policy.request("", c.page, c.asking, c.ask), deny);
  }
}

// Unlike `request`, `state` takes the kind by its web name and reports without asking: granted,
// denied or prompt for a known kind.
TEST_F(Policy, TheStateAPageSeesIsTheRememberedAnswerForItsOwnOriginOnly) {
  PermissionPolicy policy(file());
  policy.load();
  policy.answered(service, PermissionAsk::notifications, true);
  policy.answered(service, PermissionAsk::camera, false);
  using enum PermissionState;
  struct Case {
    std::string_view page, asking, kind;
    // None means that the name is not one of the four kinds. This comes before the origin check:
    // "clipboard-read" gives none even on a foreign page, where "microphone" gives denied.
    std::optional<PermissionState> state;
  };
  const Case cases[] = {
      {"https://quorvale.app/", "https://quorvale.app", "notifications", granted},
      {"https://quorvale.app/", "https://quorvale.app", "camera", denied},
      {"https://quorvale.app/", "https://quorvale.app", "microphone", prompt},
      {"https://quorvale.app/", "https://quorvale.app", "screen", prompt},
      {"https://quorvale.app/", "https://other.example", "notifications", denied}, // a frame of another origin
      {"https://other.example/", "https://quorvale.app", "notifications", denied}, // the window shows another
      {"https://other.example/", "https://other.example", "microphone", denied},
      {"", "https://quorvale.app", "notifications", denied},
      {"https://quorvale.app/", "https://quorvale.app", "geolocation", std::nullopt}, // left to the web view
      {"https://other.example/", "https://other.example", "clipboard-read", std::nullopt},
  };
  for (const auto& c : cases)
    EXPECT_EQ(policy.state(service, c.page, c.asking, c.kind), c.state) << c.page << " " << c.asking << " " << c.kind;
}

TEST(PermissionPolicyPrompt, NamesTheApplicationsHostAndCoversTheKindsOfItsAsk) {
  // The test neither loads nor answers, so the path is merely handed to the constructor.
  PermissionPolicy policy("unused.json");
  EXPECT_EQ(policy.prompt_texts("fr", "https://quorvale.app", PermissionAsk::camera).message,
            "quorvale.app souhaite utiliser votre caméra.");
  EXPECT_EQ(policy.prompt_texts("en", "https://quorvale.app:8443", PermissionAsk::screen).message,
            "quorvale.app wants to share your screen.");
  const std::pair<PermissionAsk, std::vector<PermissionKind>> kinds[] = {
      {PermissionAsk::notifications, {PermissionKind::notifications}},
      {PermissionAsk::microphone, {PermissionKind::microphone}},
      {PermissionAsk::camera, {PermissionKind::camera}},
      {PermissionAsk::microphone_and_camera, {PermissionKind::microphone, PermissionKind::camera}},
      {PermissionAsk::screen, {PermissionKind::screen}},
  };
  for (const auto& [ask, expected] : kinds) {
    const auto covered = permission_kinds(ask);
    // The order counts too: the microphone comes before the camera.
    EXPECT_EQ(std::vector<PermissionKind>(covered.begin(), covered.end()), expected);
  }
}

TEST(PermissionKindNames, AreTheWebsNamesBothWays) {
  for (const auto kind : {PermissionKind::notifications, PermissionKind::microphone, PermissionKind::camera,
                          PermissionKind::screen})
    EXPECT_EQ(permission_kind_named(permission_kind_name(kind)), kind);
  // The round trip above would also pass with any four distinct names, so one is pinned to the
  // spelling that web pages use.
  EXPECT_EQ(permission_kind_name(PermissionKind::notifications), "notifications");
  EXPECT_EQ(permission_kind_named("geolocation"), std::nullopt);
  EXPECT_EQ(permission_kind_named("clipboard-read"), std::nullopt);
}

TEST(PermissionPrompt, NamesTheHostAndTheAskInEachOfTheSixLanguages) {
  const PermissionAsk asks[] = {PermissionAsk::notifications, PermissionAsk::microphone, PermissionAsk::camera,
                                PermissionAsk::microphone_and_camera, PermissionAsk::screen};
  const std::pair<std::string_view, std::array<std::string_view, 2>> buttons[] = {
      {"en", {"Allow", "Block"}},        {"de", {"Erlauben", "Blockieren"}}, {"fr", {"Autoriser", "Bloquer"}},
      {"es", {"Permitir", "Bloquear"}}, {"it", {"Consenti", "Blocca"}},     {"ru", {"Разрешить", "Блокировать"}},
  };
  // Sets drop duplicates, so their sizes show whether two texts are the same: 5 for one language,
  // and 6 times 5, that is 30, for all. A sentence left untranslated would lower the total.
  std::set<std::string> all_messages;
  for (const auto& [language, words] : buttons) {
    std::set<std::string> messages;
    for (const auto ask : asks) {
      const auto texts = permission_prompt_texts(language, "quorvale.app", ask);
      SCOPED_TRACE(texts.message);
      EXPECT_EQ(texts.allow, words[0]);
      EXPECT_EQ(texts.block, words[1]);
      EXPECT_EQ(texts.message.find("quorvale.app"), 0u);
      // A brace still in the text would be a placeholder that was not filled in.
      EXPECT_EQ(texts.message.find('{'), std::string::npos);
      messages.insert(texts.message);
    }
    EXPECT_EQ(messages.size(), std::size(asks)) << language << ": each ask has its own words";
    all_messages.insert(messages.begin(), messages.end());
  }
  EXPECT_EQ(all_messages.size(), std::size(asks) * std::size(buttons)) << "each language has its own words";
  EXPECT_EQ(permission_prompt_texts("de", "quorvale.app", PermissionAsk::microphone_and_camera).message,
            "quorvale.app möchte dein Mikrofon und deine Kamera verwenden.");
  // A language outside the six falls back to English.
  EXPECT_EQ(permission_prompt_texts("pt", "quorvale.app", PermissionAsk::notifications).message,
            "quorvale.app wants to show notifications.");
}

TEST(Spelling, TheClientsLanguageAndTheSystemsWhenItDiffers) {
  struct Case {
    std::optional<std::string> chosen;
    std::string_view locale;
    std::string language;
    std::vector<std::string> dictionaries;
  };
  // The client's dictionary comes first, and the system's follows when its language differs: "de"
  // with de_AT gives de_DE alone, with en_GB it gives both. Encoding and modifier are cut off, so
  // "pt_BR.UTF-8@x" becomes pt_BR. "DE" does not count as a choice because case matters, and the
  // system's language decides. With pt_BR and no choice the client speaks English, yet the
  // Portuguese dictionary is still added.
  const Case cases[] = {
      {"de", "de_DE.UTF-8", "de", {"de_DE"}},
      {"de", "de_AT.UTF-8", "de", {"de_DE"}},
      {"de", "en_GB.UTF-8", "de", {"de_DE", "en_GB"}},
      {"ru", "pt_BR.UTF-8@x", "ru", {"ru_RU", "pt_BR"}},
      {std::nullopt, "fr_CA.UTF-8", "fr", {"fr_FR"}},
      {std::nullopt, "pt_BR.UTF-8", "en", {"en_US", "pt_BR"}},
      {std::nullopt, "C.UTF-8", "en", {"en_US"}},
      {std::nullopt, "POSIX", "en", {"en_US"}},
      {std::nullopt, "", "en", {"en_US"}},
      {"DE", "it_IT", "it", {"it_IT"}},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(std::string(c.locale));
    const auto language = client_language(c.chosen, c.locale);
    EXPECT_EQ(language, c.language);
    // Takes the language found above and not the raw choice, which may be missing or unknown.
    EXPECT_EQ(spelling_languages(language, c.locale), c.dictionaries);
  }
}

} // namespace
} // namespace desktop
