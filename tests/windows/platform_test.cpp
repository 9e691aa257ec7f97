// The Windows platform layer's system services: command-line quoting, randomness, the executable's
// and the Downloads folder, the packed pages, the opener, path text, the process's age and the
// debug-output switch.
#include "desktop/packed_pages.hpp"
#include "desktop/platform.hpp"
#include "platform/windows/command_line.hpp"
#include "platform/windows/win_text.hpp"
#include "platform/windows/windows_services.hpp"
#include "support.hpp"

#include <gtest/gtest.h>

#include <windows.h>
#include <shellapi.h>

#include <array>
#include <fstream>
#include <sstream>

namespace desktop {
namespace {

// Calls the services of the Windows layer and, where it can, checks them against something
// independent: the system's own command-line reader, thread ids, files on disk, the icon in the
// source tree. Tests that need files use temporary folders, and the Downloads test writes its
// probe file only under Wine. The one state that outlasts a test is the process environment, which
// the last test changes and then clears.
std::vector<std::wstring> split_command_line(const std::wstring& command_line) {
  int count = 0;
  wchar_t** arguments = CommandLineToArgvW(command_line.c_str(), &count);
  std::vector<std::wstring> out(arguments, arguments + count);
  // The array and the strings it points to are one allocation, so a single call frees both, once
  // the words have been copied out.
  LocalFree(arguments);
  return out;
}

TEST(QuoteArgument, RoundTripsThroughTheSystemsCommandLineReader) {
  // Backslashes are special to the reader only in front of a quote, so the hard cases are those
  // where the two meet. `C:\folder with blank\` merely put in quotes would end in `\"`, which
  // reads as a literal quote, so its last backslash has to be doubled. The empty argument would
  // vanish without quotes and leave one word instead of two.
  const std::wstring cases[] = {
      L"plain",
      L"/select,C:\\Users\\a b\\report.txt",
      L"",
      L"tab\there",
      L"C:\\folder with blank\\",
      L"ends in two\\\\",
      L"say \"hi\"",
      L"\\\"already escaped\\\"",
      L"C:\\x\\\\\"y",
      L"unicode \u00e9\u4e2d\U0001F600",
  };
  for (const auto& argument : cases) {
    // A program name has to come first, because the reader parses the first word by different
    // rules.
    const auto words = split_command_line(L"program.exe " + platform::quote_argument(argument));
    ASSERT_EQ(words.size(), 2u) << platform::narrow(argument);
    EXPECT_EQ(words[1], argument) << platform::narrow(argument);
  }
  // The round trip would also pass if everything were quoted. These two pin the exact text: a
  // plain path stays as it is, and one with a blank is quoted whole, switch included.
  EXPECT_EQ(platform::quote_argument(L"C:\\plain\\path.txt"), L"C:\\plain\\path.txt");
  EXPECT_EQ(platform::quote_argument(L"/select,C:\\a b\\f.txt"), L"\"/select,C:\\a b\\f.txt\"");
}

TEST(RandomBytes, FillsTheWholeBufferAndDiffersFromDrawToDraw) {
  std::array<std::uint8_t, 64> first{};
  std::array<std::uint8_t, 64> second{};
  ASSERT_TRUE(platform::random_bytes(first).has_value());
  ASSERT_TRUE(platform::random_bytes(second).has_value());
  // Two honest draws of 64 bytes are equal with a chance of 1 in 2^512, so equality means a broken
  // source.
  EXPECT_NE(first, second);
  EXPECT_NE(first, decltype(first){});
  // An empty buffer is a success with nothing to fill, not an error.
  EXPECT_TRUE(platform::random_bytes({}).has_value());
}

TEST(ExecutablePath, IsThisProgram) {
  const auto path = platform::executable_path();
  ASSERT_TRUE(path.has_value());
  EXPECT_TRUE(path->is_absolute());
  // Tied to the name of the built test program; renaming that means changing it here.
  EXPECT_EQ(path->filename(), "platform_test.exe");
  EXPECT_TRUE(std::filesystem::is_regular_file(*path));
  EXPECT_TRUE(std::filesystem::is_directory(path->parent_path()));
}

TEST(RunOnThreadWithStack, RunsTheWorkOnAnotherThreadThatCanUseTheStack) {
  DWORD worker = 0;
  std::size_t used = 0;
  const auto ran = platform::run_on_thread_with_stack("gen-context", 8 * 1024 * 1024, [&] {
    worker = GetCurrentThreadId();
    std::array<char, 4 * 1024 * 1024> large{}; // more than the main thread's 1 MiB
    large[large.size() - 1] = 1;
    // Reads back the byte just written: 4194303 + 1 = 4194304. `used` and `worker` are captured by
    // reference and read below without a lock, so the call must not return before the work has
    // ended.
    used = large.size() - 1 + static_cast<std::size_t>(large[large.size() - 1]);
  });
  ASSERT_TRUE(ran.has_value()) << ran.error();
  EXPECT_NE(worker, GetCurrentThreadId());
  EXPECT_EQ(used, 4u * 1024 * 1024);
}

// Wine's ntdll exports this function and Windows' own does not. The module is loaded in every
// process, so its handle can be used unchecked.
bool running_under_wine() {
  return GetProcAddress(GetModuleHandleW(L"ntdll.dll"), "wine_get_version") != nullptr;
}

TEST(DownloadsFolder, IsTheUsersKnownFolderInsideTheTemporaryHome) {
  const auto folder = platform::downloads_folder();
  ASSERT_TRUE(folder.has_value()) << folder.error();
  EXPECT_TRUE(folder->is_absolute());
  EXPECT_EQ(folder->filename(), "Downloads");
  ASSERT_TRUE(std::filesystem::is_directory(*folder));
  // On Windows itself the folder is the user's real one, so the test ends before it writes
  // anything.
  if (!running_under_wine()) return;
  // A new Wine prefix links Downloads to HOME, which the test harness made a temporary folder: a file
  // written into it must appear there, and nowhere in the real home. Wine names HOME, as a Windows
  // path, in WINEHOMEDIR ("\??\Z:\tmp\...").
  const char* home = std::getenv("WINEHOMEDIR");
  ASSERT_NE(home, nullptr);
  std::string windows_home = home;
  if (windows_home.starts_with("\\??\\")) windows_home.erase(0, 4);
  ASSERT_TRUE(windows_home.starts_with("Z:\\")) << windows_home;
  const std::string name = "quorvale-probe-" + std::to_string(GetCurrentProcessId()) + ".txt";
  // The unnamed stream is destroyed at the end of this statement, which closes the file before it
  // is looked for and removed.
  std::ofstream(*folder / name) << "probe";
  const std::filesystem::path in_home = std::filesystem::path(windows_home) / name;
  EXPECT_TRUE(std::filesystem::exists(in_home)) << in_home.string();
  std::filesystem::remove(*folder / name);
}

// Binary mode keeps line ends unconverted, which matters for comparing a PNG byte for byte. A file
// that cannot be opened gives an empty string.
std::string read_file(const std::filesystem::path& path) {
  std::ifstream in(path, std::ios::binary);
  std::ostringstream text;
  text << in.rdbuf();
  return text.str();
}

TEST(PackedPages, UnpackEveryPageOfTheTable) {
  const auto table = packed_page_table();
  // The number is pinned, so adding or removing a page means changing it here too.
  ASSERT_EQ(table.size(), 12u);
  for (const auto& page : table) {
    const auto served = serve_packed_page(table, page.key, "default-src 'self'");
    ASSERT_TRUE(served.has_value()) << page.key;
    EXPECT_EQ(served->body.size(), page.size) << page.key;
  }
  // Binary files are packed unchanged.
  const auto icon = serve_packed_page(table, "/icon.png", "");
  ASSERT_TRUE(icon.has_value());
  EXPECT_EQ(icon->body, read_file(std::filesystem::path(QUORVALE_SOURCE_DIR) / "ui/icon.png"));
}

TEST(PackedPages, RefuseADamagedStream) {
  const auto& page = packed_page_table().front();
  std::vector<unsigned char> damaged(page.packed.begin(), page.packed.end());
  // XOR with 0xff flips all eight bits, so the byte is sure to change whatever it held.
  damaged[damaged.size() / 2] ^= 0xff;
  EXPECT_EQ(testing::error_of(platform::decompress_page(damaged, page.size)), "packed page is damaged");
  // An intact stream is refused as well when the stated size is one byte off in either direction:
  // the size has to match the unpacked length exactly.
  EXPECT_EQ(testing::error_of(platform::decompress_page(page.packed, page.size - 1)), "packed page is damaged");
  EXPECT_EQ(testing::error_of(platform::decompress_page(page.packed, page.size + 1)), "packed page is damaged");
}

TEST(OpenWithDefaultHandler, StartsWhatItIsGiven) {
  testing::TemporaryFolder folder("opener");
  testing::install_recorder(folder.path(), L"recorder.exe");
  const auto opened = platform::open_with_default_handler(platform::narrow((folder.path() / L"recorder.exe").native()));
  ASSERT_TRUE(opened.has_value()) << opened.error();
  // A successful call alone does not show that the program ran; the arguments it recorded in its
  // folder do.
  EXPECT_TRUE(testing::recorded_arguments(folder.path()).has_value());
}

TEST(OpenWithDefaultHandler, FailsWithTheSystemsText) {
  testing::TemporaryFolder folder("opener missing");
  // The folder exists and only the file is missing, which is why the error expected is "file not
  // found" and not "path not found".
  const auto opened = platform::open_with_default_handler(platform::narrow((folder.path() / L"missing.txt").native()));
  ASSERT_FALSE(opened.has_value());
  EXPECT_EQ(opened.error(), platform::system_error_text(ERROR_FILE_NOT_FOUND));
}

TEST(NativePathText, IsUtf8WithUnpairedSurrogatesReplaced) {
  struct Case {
    std::wstring native;
    std::string text;
  };
  // D83D DE00 is U+1F600: 0x10000 + (0x3D << 10) + 0x200, four bytes in UTF-8. Half a pair has no
  // UTF-8 form and becomes U+FFFD, the bytes EF BF BD, with its neighbours kept. The literal
  // before "b" is split because b is a hex digit and would otherwise join the escape.
  const Case cases[] = {
      {L"C:\\Users\\a b\\report.txt", "C:\\Users\\a b\\report.txt"},
      {L"caf\u00e9 \u0436", "caf\xC3\xA9 \xD0\xB6"},
      {std::wstring{L'a', wchar_t(0xD83D), wchar_t(0xDE00)}, "a\xF0\x9F\x98\x80"}, // a pair: one character
      {std::wstring{L'a', wchar_t(0xD83D), L'b'}, "a\xEF\xBF\xBD" "b"},             // a lone high surrogate
      {std::wstring{wchar_t(0xDE00), L'.', L't'}, "\xEF\xBF\xBD.t"},                  // a lone low surrogate
  };
  for (const auto& c : cases) EXPECT_EQ(platform::native_path_text(std::filesystem::path(c.native)), c.text);
}

TEST(ProcessAge, IsKnownAndLessThanADay) {
  const auto age = platform::process_age();
  ASSERT_TRUE(age.has_value());
  // Zero passes, since a process just started can be younger than one unit of the returned
  // duration.
  EXPECT_GE(age->count(), 0);
  EXPECT_LT(*age, std::chrono::hours(24));
}

TEST(DebugOutput, IsAskedForByTheLogDomainOrAll) {
  struct Case {
    const wchar_t* value; // nullptr: not set
    bool requested;
  };
  // The value is read as words separated by blanks, and a word counts only when it matches
  // exactly: the second word of a list is enough, while a longer word or other letter case is not.
  const Case cases[] = {{nullptr, false}, {L"", false},        {L"Quorvale", true}, {L"all", true},
                        {L"Gtk Quorvale", true}, {L"Quorvalex", false}, {L"quorvale", false}};
  for (const auto& c : cases) {
    // A null value removes the variable, which makes the unset case. The answer must follow each
    // change, so it cannot be remembered from an earlier call.
    SetEnvironmentVariableW(L"G_MESSAGES_DEBUG", c.value);
    EXPECT_EQ(platform::debug_output_requested(), c.requested) << (c.value ? platform::narrow(c.value) : "unset");
  }
  // Leaves the variable unset for whatever runs later in this process.
  SetEnvironmentVariableW(L"G_MESSAGES_DEBUG", nullptr);
}

} // namespace
} // namespace desktop
