// Showing a file in Explorer: what the Windows directory's explorer.exe is started with, and the
// failures. A recorder program stands in for explorer.exe.
#include "desktop/platform.hpp"
#include "platform/windows/win_text.hpp"
#include "support.hpp"

#include <gtest/gtest.h>

#include <windows.h>

#include <fstream>

namespace desktop {
namespace {

// WINDIR belongs to the whole process, so the fixture saves it before each test and puts it back
// afterwards; SetUp leaves it unchanged, and each test sets its own value before the call it
// checks.
class RevealInFileManager : public ::testing::Test {
protected:
  void SetUp() override {
    DWORD length = GetEnvironmentVariableW(L"WINDIR", nullptr, 0);
    // The size query counts the terminating null, the second call does not: for C:\Windows they
    // give 11 and 10, so the resize drops the extra character. Zero leaves m_saved empty.
    if (length > 0) {
      m_saved.emplace(length, L'\0');
      m_saved->resize(GetEnvironmentVariableW(L"WINDIR", m_saved->data(), length));
    }
    std::filesystem::create_directories(m_windows);
    testing::install_recorder(m_windows, L"explorer.exe");
    std::filesystem::create_directories(m_file.parent_path());
    std::ofstream(m_file) << "report";
  }
  // A null value removes the variable, which restores an environment that had none.
  void TearDown() override { SetEnvironmentVariableW(L"WINDIR", m_saved ? m_saved->c_str() : nullptr); }

  static void set_windir(const wchar_t* value) { SetEnvironmentVariableW(L"WINDIR", value); }

  // Must stay declared before the two paths, whose initializers read it.
  testing::TemporaryFolder m_folder{"reveal"};
  std::filesystem::path m_windows = m_folder.path() / "windows";
  std::filesystem::path m_file = m_folder.path() / "my downloads" / "report 1 \u00e9.txt";
  std::optional<std::wstring> m_saved;
};

TEST_F(RevealInFileManager, StartsExplorerWithTheFileAsOneSelectArgument) {
  set_windir(m_windows.c_str());
  const auto revealed = platform::reveal_in_file_manager(m_file);
  ASSERT_TRUE(revealed.has_value()) << revealed.error();
  const auto arguments = testing::recorded_arguments(m_windows);
  ASSERT_TRUE(arguments.has_value()) << "explorer.exe was not started";
  // The blanks in the folder and file names would make this more than one if the path were passed
  // unquoted.
  ASSERT_EQ(arguments->size(), 1u);
  EXPECT_EQ(arguments->front(), "/select," + platform::narrow(m_file.native()));
}

TEST_F(RevealInFileManager, NeedsAnAbsoluteWindowsDirectory) {
  // In turn: variable removed, empty, and a relative path. The cast gives the list one element
  // type.
  for (const wchar_t* value : {static_cast<const wchar_t*>(nullptr), L"", L"windows"}) {
    set_windir(value);
    EXPECT_EQ(testing::error_of(platform::reveal_in_file_manager(m_file)), "Windows directory unavailable");
  }
  // No wait is needed for a record here, so the limit is zero.
  EXPECT_FALSE(testing::recorded_arguments(m_windows, std::chrono::seconds(0)).has_value());
}

TEST_F(RevealInFileManager, FailsWithTheSystemsTextWhenExplorerCannotStart) {
  const auto empty = m_folder.path() / "no explorer here";
  std::filesystem::create_directories(empty);
  set_windir(empty.c_str());
  EXPECT_EQ(testing::error_of(platform::reveal_in_file_manager(m_file)), platform::system_error_text(ERROR_FILE_NOT_FOUND));
}

} // namespace
} // namespace desktop
