// File names for downloads: what a name from the network is reduced to, and the free name in the
// Downloads folder that a download is saved under.
#pragma once

#include <cstddef>
#include <expected>
#include <filesystem>
#include <set>
#include <string>
#include <string_view>

namespace desktop {

inline constexpr std::string_view default_download_name = "quorvale-download";

// A safe name stays well inside the common 255-byte limit, so that the " (n)" that
// `unique_destination` may add and the web view's temporary name beside the file still fit.
inline constexpr std::size_t max_download_name_bytes = 200;

// The file name rules of the Downloads folder's disk. POSIX file systems take a name as it is and
// tell names apart byte by byte. NTFS (Windows) compares names without regard to case, drops
// trailing dots and blanks itself, and opens a device for the names CON, PRN, AUX, NUL, COM0-COM9
// and LPT0-LPT9 (also with superscript digits, CONIN$ and CONOUT$), with any extension.
enum class FileNameRules { posix, ntfs };
#ifdef _WIN32
inline constexpr FileNameRules native_file_name_rules = FileNameRules::ntfs;
#else
inline constexpr FileNameRules native_file_name_rules = FileNameRules::posix;
#endif

// Whether two names (valid UTF-8) name the same file under `rules`. NTFS compares them once each
// letter is upper-cased; this applies its table for the Latin, Greek, Cyrillic and Armenian letters
// and the full-width Latin ones, and compares other characters exactly.
bool same_file_name(std::string_view a, std::string_view b, FileNameRules rules);

// Whether `name` is one of NTFS's device names, with or without an extension.
bool is_device_name(std::string_view name);

// A path as UTF-8 text; what cannot be represented becomes U+FFFD.
std::string path_text(const std::filesystem::path& path);

// UTF-8 text as a path, the same on every platform (a plain string would be read in the Windows
// code page).
std::filesystem::path path_from_text(std::string_view text);

// Reduces a name suggested by the network to one file name that is safe to create in the Downloads
// folder: valid UTF-8; control characters and the characters that separate paths or are not allowed
// in file names on any desktop (/ \ < > : " | ? *) become "_"; leading dots and blanks and trailing
// blanks go, so the file is neither hidden nor "." or ".."; a name longer than
// `max_download_name_bytes` is cut at a character boundary, keeping a short extension; an empty
// result becomes `default_download_name`. Under NTFS's rules trailing dots go too ("notes." is
// saved as "notes", as Windows would save it anyway), and a device name gets a "_" in front
// ("CON.txt" becomes "_CON.txt").
std::string safe_file_name(std::string_view suggested, FileNameRules rules = native_file_name_rules);

// The proposed destination's file name in `folder`, numbered " (1)", " (2)", ... before the
// extension until no entry of that name exists (a folder or a dangling link counts) and no
// download in flight holds it (compared as `rules` compare names: "report.pdf" in flight holds
// "Report.pdf" on NTFS). Under NTFS's rules the name's trailing dots and blanks go first and a
// device name gets its "_" (as in safe_file_name). Fails when
// the folder cannot be looked at.
std::expected<std::filesystem::path, std::string>
unique_destination(const std::filesystem::path& folder, const std::filesystem::path& proposed,
                   const std::set<std::filesystem::path>& reserved, FileNameRules rules = native_file_name_rules);

} // namespace desktop
