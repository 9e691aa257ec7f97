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
      // The leading dot goes before the name is made unique: nothing downloaded is hidden.
      {".profile", {"profile"}, {}, {}, {}, "profile (1)"},
#ifndef _WIN32
      // Kept on POSIX disks; NTFS drops the trailing dot (NtfsFileNames below).
      {"notes.", {"notes."}, {}, {}, {}, "notes (1)."},
#else
      {"notes.", {"notes"}, {}, {}, {}, "notes (1)"},
      // The disk tells names apart as NTFS does, and so does the reservation.
      {"report.pdf", {"Report.PDF"}, {}, {}, {}, "report (1).pdf"},
      {"report.pdf", {}, {}, {}, {"REPORT.pdf"}, "report (1).pdf"},
#endif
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
    // The proposal as the download handler makes it: the suggested name made safe first.
    const auto proposed = "/elsewhere" / path_from_text(safe_file_name(c.proposed));
    const auto chosen = unique_destination(m_folder, proposed, reserved);
    ASSERT_TRUE(chosen.has_value()) << c.proposed << ": " << chosen.error();
    EXPECT_EQ(*chosen, m_folder / c.expected) << c.proposed;
    EXPECT_FALSE(std::filesystem::exists(std::filesystem::symlink_status(*chosen))) << c.proposed;
  }
  // A proposal without a file name at all still gets the default name.
  EXPECT_EQ(unique_destination(m_folder, "/elsewhere/", {}), m_folder / "quorvale-download");
}

TEST(NtfsFileNames, DeviceNamesTrailingDotsAndCaseAreTakenAsWindowsTakesThem) {
  struct Case {
    std::string suggested;
    std::string ntfs;  // saved under this name on Windows
    std::string posix; // and this one on Linux
  };
  const Case cases[] = {
      {"notes.", "notes", "notes."},
      {"notes. . .", "notes", "notes. . ."},
      {"archive.tar.gz", "archive.tar.gz", "archive.tar.gz"},
      {"...", "quorvale-download", "quorvale-download"},
      {". .", "quorvale-download", "quorvale-download"},
      // Device names, in any case and with any extension, get a "_" in front.
      {"CON", "_CON", "CON"},
      {"con.txt", "_con.txt", "con.txt"},
      {"Nul.tar.gz", "_Nul.tar.gz", "Nul.tar.gz"},
      {"aux .log", "_aux .log", "aux .log"},
      {"prn.", "_prn", "prn."},
      {"COM1.pdf", "_COM1.pdf", "COM1.pdf"},
      {"lpt9", "_lpt9", "lpt9"},
      {"COM\u00b9.txt", "_COM\u00b9.txt", "COM\u00b9.txt"},
      {"CONOUT$.txt", "_CONOUT$.txt", "CONOUT$.txt"},
      // Names that only look like one.
      {"COM10.txt", "COM10.txt", "COM10.txt"},
      {"console.txt", "console.txt", "console.txt"},
      {"nul_byte.txt", "nul_byte.txt", "nul_byte.txt"},
      {"my con.txt", "my con.txt", "my con.txt"},
      {"LPT.txt", "LPT.txt", "LPT.txt"},
      // Cut at the limit, the name keeps its "_" and its extension.
      {"CON." + std::string(300, 'x'), "_CON." + std::string(195, 'x'), "CON." + std::string(196, 'x')},
  };
  for (const auto& c : cases) {
    EXPECT_EQ(safe_file_name(c.suggested, FileNameRules::ntfs), c.ntfs) << c.suggested;
    EXPECT_EQ(safe_file_name(c.suggested, FileNameRules::posix), c.posix) << c.suggested;
    EXPECT_FALSE(is_device_name(safe_file_name(c.suggested, FileNameRules::ntfs))) << c.suggested;
  }
}

TEST(NtfsFileNames, NamesDifferingOnlyInCaseAreOneName) {
  struct Case {
    std::string a, b;
    bool same_on_ntfs;
  };
  const Case cases[] = {
      {"Report.pdf", "report.PDF", true},
      {"report.pdf", "report.pdf", true},
      {"report.pdf", "report (1).pdf", false},
      {"\u00dcbersicht.xlsx", "\u00fcBERSICHT.XLSX", true},              // Latin-1
      {"\u0141\u00f3d\u017a.txt", "\u0142\u00d3D\u0179.TXT", true},  // Latin Extended-A
      {"\u03a3\u03b7\u03bc\u03b5\u03af\u03c9\u03c3\u03b7", "\u03c3\u0397\u039c\u0395\u038a\u03a9\u03a3\u0397", true}, // Greek
      {"\u041e\u0442\u0447\u0451\u0442.doc", "\u043e\u0422\u0427\u0401\u0422.DOC", true}, // Cyrillic
      {"\uff41\uff42.txt", "\uff21\uff22.txt", true},                    // full-width
      // Upper-cased letter by letter, never folded further: "\u00df" is not "SS".
      {"stra\u00dfe.txt", "STRASSE.txt", false},
      {"e\u0301.txt", "\u00e9.txt", false},
  };
  for (const auto& c : cases) {
    EXPECT_EQ(same_file_name(c.a, c.b, FileNameRules::ntfs), c.same_on_ntfs) << c.a << " / " << c.b;
    EXPECT_EQ(same_file_name(c.b, c.a, FileNameRules::ntfs), c.same_on_ntfs) << c.b << " / " << c.a;
    EXPECT_EQ(same_file_name(c.a, c.b, FileNameRules::posix), c.a == c.b) << c.a << " / " << c.b;
  }
}

TEST_F(UniqueDestination, UnderNtfsRulesReservationsHoldEveryCaseAndTrailingDotsGoFirst) {
  struct Case {
    std::string proposed;
    std::vector<std::string> files, reserved;
    std::string ntfs, posix;
  };
  const Case cases[] = {
      // Concurrent "Report.pdf" and "report.pdf" never share a file.
      {"report.pdf", {}, {"Report.pdf"}, "report (1).pdf", "report.pdf"},
      {"REPORT.PDF", {}, {"report.pdf", "Report (1).pdf"}, "REPORT (2).PDF", "REPORT.PDF"},
      {"\u00fcbersicht.txt", {}, {"\u00dcBERSICHT.TXT"}, "\u00fcbersicht (1).txt", "\u00fcbersicht.txt"},
      {"notes.", {}, {}, "notes", "notes."},
      {"notes. ", {"notes"}, {}, "notes (1)", "notes. "},
      {"notes.", {}, {"notes"}, "notes (1)", "notes."},
      {"nul.txt", {}, {}, "_nul.txt", "nul.txt"},
  };
  for (const auto& c : cases) {
    for (const auto rules : {FileNameRules::ntfs, FileNameRules::posix}) {
#ifdef _WIN32
      // Windows' own disk drops the trailing blank and dot of a name it creates.
      if (rules == FileNameRules::posix && (c.proposed.back() == '.' || c.proposed.back() == ' ')) continue;
#endif
      std::filesystem::remove_all(m_folder);
      std::filesystem::create_directories(m_folder);
      for (const auto& file : c.files) touch(file);
      std::set<std::filesystem::path> reserved;
      for (const auto& name : c.reserved) reserved.insert(m_folder / path_from_text(name));
      const auto chosen = unique_destination(m_folder, "/elsewhere" / path_from_text(c.proposed), reserved, rules);
      ASSERT_TRUE(chosen.has_value()) << c.proposed << ": " << chosen.error();
      EXPECT_EQ(*chosen, m_folder / path_from_text(rules == FileNameRules::ntfs ? c.ntfs : c.posix)) << c.proposed;
    }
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
