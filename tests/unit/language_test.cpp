// The six interface languages and the optional language file beside the executable.
#include "desktop/language.hpp"

#include "desktop/commands.hpp"
#include "test_app.hpp"

#include <gtest/gtest.h>

#include <unistd.h>

#include <filesystem>
#include <fstream>
#include <optional>
#include <string>
#include <string_view>

namespace desktop {
namespace {

using namespace std::string_literals;

TEST(SupportedLanguage, SixLowerCaseCodesComparedByteForByte) {
  for (const auto* code : {"en", "de", "fr", "es", "it", "ru"}) EXPECT_TRUE(is_supported_language(code)) << code;
  // The s suffix keeps the embedded NUL: as a plain C string, "en\0" would read as "en" and be
  // accepted. The byte order mark is a separate literal because the e of "en" would otherwise be
  // taken as another hex digit of the escape.
  for (const auto& code : {"EN"s, "De"s, "en "s, " en"s, "en\n"s, "e"s, "eng"s, ""s, "en-US"s, "en_US"s, "pt"s,
                          "english"s, "en\0"s, "\xEF\xBB\xBF"s "en"})
    EXPECT_FALSE(is_supported_language(code)) << code;
}

// A fresh folder per test, removed afterwards.
class StoredLanguageIn : public ::testing::Test {
protected:
  void SetUp() override {
    // The process id and test name keep tests running in parallel out of each other's folders.
    m_folder = std::filesystem::temp_directory_path() /
               ("quorvale-language-" + std::to_string(::getpid()) + "-" +
                ::testing::UnitTest::GetInstance()->current_test_info()->name());
    // Clears what an interrupted run with the same process id may have left.
    std::filesystem::remove_all(m_folder);
    std::filesystem::create_directories(m_folder);
  }
  void TearDown() override { std::filesystem::remove_all(m_folder); }

  void write(std::string_view content) const {
    // Binary mode keeps line endings exactly as the case gives them, and truncation drops the
    // previous case's content. The stream closes on return, so the bytes are in the file before it
    // is read.
    std::ofstream out(m_folder / "desktop-language.txt", std::ios::binary | std::ios::trunc);
    out.write(content.data(), static_cast<std::streamsize>(content.size()));
  }

  std::filesystem::path m_folder;
};

TEST_F(StoredLanguageIn, TrimsUnicodeWhiteSpaceAndAcceptsOnlyASupportedCode) {
  struct Case {
    std::string content;
    std::optional<std::string> expected;
  };
  // Only the ends are trimmed: "\t\n it \r\n\n" becomes "it", while "de\nfr" keeps its inner line
  // break and matches no code. Several blanks take two or three bytes in UTF-8, so trimming has to
  // work on decoded characters. The malformed cases need strict decoding: C0 A0 would loosely
  // decode to 0x20, a space, and leave a valid "de".
  const Case cases[] = {
      {"de", "de"},
      {"de\n", "de"},
      {"de\r\n", "de"},
      {" it ", "it"},
      {"\t\n it \r\n\n", "it"},
      {" de", "de"}, // leading white space of the file is trimmed like trailing
      {"\u00A0fr\u3000", "fr"},
      {"\u2028es\u2029\u0085", "es"},
      {"\u1680\u2000\u200A\u202F\u205Fru\v\f", "ru"},
      {"DE", std::nullopt},
      {"de-AT", std::nullopt},
      {"de_AT", std::nullopt},
      {"german", std::nullopt},
      {"d e", std::nullopt},
      {"de\nfr", std::nullopt},
      {"\xEF\xBB\xBF" "de", std::nullopt}, // a byte order mark is not white space
      {"\u200Bde", std::nullopt},          // nor is a zero-width space
      {"de\0"s, std::nullopt},
      {"", std::nullopt},
      {" \r\n", std::nullopt},
      {"de\xFF", std::nullopt},             // not UTF-8
      {"\xC2" "de", std::nullopt},          // a cut sequence
      {"de\xC2", std::nullopt},             // cut at the end
      {"\xC0\xA0" "de", std::nullopt},      // an overlong blank
      {"\xED\xA0\x80" "de", std::nullopt},  // a surrogate
  };
  for (const auto& c : cases) {
    write(c.content);
    // PrintToString escapes control and invalid bytes, so a failing case can be told from its
    // message.
    EXPECT_EQ(stored_language_in(m_folder), c.expected) << "content: " << ::testing::PrintToString(c.content);
  }
}

TEST_F(StoredLanguageIn, IsReadAfreshOnEveryCall) {
  write("de");
  EXPECT_EQ(stored_language_in(m_folder), "de");
  write("ru\n");
  EXPECT_EQ(stored_language_in(m_folder), "ru");
  // Removing the file after two good reads shows that the last code is not remembered.
  std::filesystem::remove(m_folder / "desktop-language.txt");
  EXPECT_EQ(stored_language_in(m_folder), std::nullopt);
}

TEST_F(StoredLanguageIn, NothingWithoutAReadableFile) {
  EXPECT_EQ(stored_language_in(m_folder), std::nullopt);
  EXPECT_EQ(stored_language_in(m_folder / "no-such-folder"), std::nullopt);
  // A folder with the file's name exists but has no text to read; it must give nothing rather than
  // an error.
  std::filesystem::create_directory(m_folder / "desktop-language.txt");
  EXPECT_EQ(stored_language_in(m_folder), std::nullopt);
}

TEST_F(StoredLanguageIn, AFileLargerThanAMebibyteIsIgnored) {
  std::string content = "de";
  // Two letters and 1048592 blanks make 1048594 bytes. Trimmed, they would be a valid "de", so
  // only the size can cause the refusal.
  content.append((std::size_t{1} << 20) + 16, ' ');
  write(content);
  EXPECT_EQ(stored_language_in(m_folder), std::nullopt);
  // Cuts the blanks back to 1048575 bytes in all, one below a mebibyte, which is still read and
  // trimmed to "de".
  content.resize((std::size_t{1} << 20) - 1);
  write(content);
  EXPECT_EQ(stored_language_in(m_folder), "de");
}

TEST(StoredLanguage, IsReadBesideTheRunningExecutable) {
  const auto executable = platform::executable_path();
  ASSERT_TRUE(executable.has_value());
  const auto file = executable->parent_path() / "desktop-language.txt";
  // The test writes into the real folder of the test program, so it gives way rather than
  // overwrite and delete a file someone keeps there.
  if (std::filesystem::exists(file)) GTEST_SKIP() << file << " is there already; it is left as it is";
  std::ofstream(file) << "it";
  // The result is kept and the file removed before the check, so a wrong value does not leave the
  // file behind for later tests.
  const auto read = stored_language();
  std::filesystem::remove(file);
  EXPECT_EQ(read, "it");
  EXPECT_EQ(stored_language(), std::nullopt);
}

// Checks the same freshness through the app object, which must not hold on to a code between
// calls.
TEST(StoredLanguage, IsReadAfreshOnEveryUse) {
  testing::TestApp t;
  EXPECT_EQ(t.app.stored_language(), std::nullopt);
  t.language.write("fr");
  EXPECT_EQ(t.app.stored_language(), "fr");
  t.language.write("de");
  EXPECT_EQ(t.app.stored_language(), "de");
  t.language.remove();
  EXPECT_EQ(t.app.stored_language(), std::nullopt);
}

TEST(LauncherLanguage, RepliesTheStoredCodeOrNull) {
  testing::TestApp t;
  // Each call uses its own recorder, so the count of one means exactly one reply per request. The
  // empty shell log shows that answering needs no window operation.
  const auto ask = [&t] {
    testing::ReplyRecorder replies;
    commands::launcher_language({t.app, "launcher", replies.reply()});
    EXPECT_EQ(replies.replies().size(), 1u);
    EXPECT_TRUE(replies.replies().at(0).ok);
    EXPECT_TRUE(t.shell.log().empty());
    return replies.replies().at(0).json;
  };
  t.language.write(" it \n");
  EXPECT_EQ(ask(), R"("it")");
  t.language.remove();
  EXPECT_EQ(ask(), "null");
  // An unsupported word gives the same null as a missing file, so the page cannot tell the two
  // apart.
  t.language.write("italiano");
  EXPECT_EQ(ask(), "null");
}

} // namespace
} // namespace desktop
