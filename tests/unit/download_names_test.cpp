// Download file names: the safe form of a name from the network and the free name in the folder.
#include "desktop/downloads/names.hpp"

#include <gtest/gtest.h>
#ifndef _WIN32
#include <unistd.h>
#endif

#include <fstream>
#include <string>

namespace desktop {
namespace {

using namespace std::string_literals;

TEST(SafeFileName, ReducesNamesFromTheNetworkToOneVisibleUsableName) {
  struct Case {
    std::string suggested;
    std::string expected;
  };
  const std::string a300(300, 'a');
  const std::string e_acute = "\xC3\xA9";
  std::string e300;
  for (int i = 0; i < 300; ++i) e300 += e_acute;
  std::string e98;
  for (int i = 0; i < 98; ++i) e98 += e_acute;
  const Case cases[] = {
      {"report.pdf", "report.pdf"},
      {"Übersicht März.xlsx", "Übersicht März.xlsx"},
      {"a/b.pdf", "a_b.pdf"},
      {"..\\..\\evil.exe", "_.._evil.exe"},
      {"..", "quorvale-download"},
      {".", "quorvale-download"},
      {"", "quorvale-download"},
      {"   ", "quorvale-download"},
      {".bashrc", "bashrc"},
      {". .. .profile", "profile"},
      {"  report.pdf  ", "report.pdf"},
      {"a\nb\tc\x7f" ".txt", "a_b_c_.txt"},
      {"nul\0byte.txt"s, "nul_byte.txt"},
      {"\xC2\x85line.txt", "_line.txt"},
      {"c:report<1>|\"?*.txt", "c_report_1_____.txt"},
      {"caf\xE9.txt", "caf\xEF\xBF\xBD.txt"},
      {"cut\xE2\x82", "cut\xEF\xBF\xBD"},
      {a300 + ".pdf", std::string(196, 'a') + ".pdf"},
      {e300 + ".pdf", e98 + ".pdf"},
      {"a." + std::string(300, 'b'), "a." + std::string(198, 'b')},
      {std::string(199, 'a') + e_acute, std::string(199, 'a')},
  };
  for (const auto& c : cases) {
    const auto name = safe_file_name(c.suggested);
    EXPECT_EQ(name, c.expected) << c.suggested;
    EXPECT_LE(name.size(), max_download_name_bytes) << c.suggested;
  }
}

// A fresh folder per test, removed afterwards.
class UniqueDestination : public ::testing::Test {
protected:
  void SetUp() override {
    m_folder = std::filesystem::temp_directory_path() /
               ("quorvale-names-" + std::to_string(::getpid()) + "-" +
                ::testing::UnitTest::GetInstance()->current_test_info()->name());
    std::filesystem::remove_all(m_folder);
    std::filesystem::create_directories(m_folder);
  }
  void TearDown() override { std::filesystem::remove_all(m_folder); }

  void touch(const std::string& name) const { std::ofstream(m_folder / name) << "x"; }

  std::filesystem::path m_folder;
};

TEST_F(UniqueDestination, NumbersTakenNamesBeforeTheExtension) {
  struct Case {
    std::string proposed;   // file name of the proposed destination, empty for none
    std::vector<std::string> files, folders, links, reserved;
    std::string expected;
  };
  const Case cases[] = {
      {"report.pdf", {}, {}, {}, {}, "report.pdf"},
      {"report.pdf", {"report.pdf"}, {}, {}, {}, "report (1).pdf"},
      {"report.pdf", {"report.pdf", "report (1).pdf"}, {}, {}, {}, "report (2).pdf"},
      {"archive.tar.gz", {"archive.tar.gz"}, {}, {}, {}, "archive.tar (1).gz"},
      {"data", {"data"}, {}, {}, {}, "data (1)"},
      {".profile", {".profile"}, {}, {}, {}, ".profile (1)"},
      {"notes.", {"notes."}, {}, {}, {}, "notes (1)."},
      {"photo.png", {}, {"photo.png"}, {}, {}, "photo (1).png"},
      {"", {}, {}, {}, {}, "quorvale-download"},
      {"", {"quorvale-download"}, {}, {}, {}, "quorvale-download (1)"},
      // Held by a download in flight: the file may not exist yet, but the name is taken.
      {"report.pdf", {}, {}, {}, {"report.pdf"}, "report (1).pdf"},
      {"report.pdf", {"report.pdf"}, {}, {}, {"report (1).pdf"}, "report (2).pdf"},
#ifndef _WIN32
      // A dangling link is an entry: the web view would write where it points. (Links need a
      // privilege on Windows and are not made by Wine.)
      {"link.txt", {}, {}, {"link.txt"}, {}, "link (1).txt"},
#endif
  };
  for (const auto& c : cases) {
    std::filesystem::remove_all(m_folder);
    std::filesystem::create_directories(m_folder);
    for (const auto& file : c.files) touch(file);
    for (const auto& folder : c.folders) std::filesystem::create_directory(m_folder / folder);
    for (const auto& link : c.links) std::filesystem::create_symlink(m_folder / "nowhere" / "target", m_folder / link);
    std::set<std::filesystem::path> reserved;
    for (const auto& name : c.reserved) reserved.insert(m_folder / name);
    const auto proposed = c.proposed.empty() ? std::filesystem::path("/elsewhere/") : "/elsewhere" / std::filesystem::path(c.proposed);
    const auto chosen = unique_destination(m_folder, proposed, reserved);
    ASSERT_TRUE(chosen.has_value()) << c.proposed << ": " << chosen.error();
    EXPECT_EQ(*chosen, m_folder / c.expected) << c.proposed;
    EXPECT_FALSE(std::filesystem::exists(std::filesystem::symlink_status(*chosen))) << c.proposed;
  }
}

#ifndef _WIN32 // a path through a regular file and folder permissions that lock a folder are POSIX's
TEST_F(UniqueDestination, FailsWhenTheFolderCannotBeLookedAt) {
  // A "folder" that is a regular file: nothing can be looked up in it, whoever asks (root too).
  touch("a-file");
  const auto through_file = unique_destination(m_folder / "a-file", "x.txt", {});
  ASSERT_FALSE(through_file.has_value());
  EXPECT_NE(through_file.error().find("Not a directory"), std::string::npos) << through_file.error();

  // A folder without permissions, for everyone but root (who reads every folder).
  if (::geteuid() != 0) {
    std::filesystem::create_directory(m_folder / "locked");
    std::filesystem::permissions(m_folder / "locked", std::filesystem::perms::none);
    const auto locked = unique_destination(m_folder / "locked", "x.txt", {});
    std::filesystem::permissions(m_folder / "locked", std::filesystem::perms::owner_all);
    EXPECT_FALSE(locked.has_value());
  }
}
#endif

} // namespace
} // namespace desktop
