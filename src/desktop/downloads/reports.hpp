// What a backend reports of a download, and what it does with the answer: the window's handlers
// choose the destination when a download starts and hear how it ended. Windows without handlers
// download nothing. The backend reports the name the web view proposes; the names themselves are
// the handler's (names.hpp).
#pragma once

#include "desktop/shell.hpp"

#include <filesystem>
#include <optional>
#include <string>

namespace desktop {

struct DownloadStart {
  bool allowed = false;
  std::filesystem::path destination; // where the web view saves the file when allowed
};

// A download the web view is about to start, with the destination it proposes (of which only the
// file name counts: a bare name will do). `page_url` is the address the window shows, not the file's.
DownloadStart start_download(const WindowHandlers& handlers, std::string url, std::optional<std::string> page_url,
                             std::filesystem::path proposed);

// The web view's states of a download operation.
enum class DownloadState { in_progress, interrupted, completed };

// The end to report for a state change, or nothing while the download goes on.
std::optional<DownloadEnd> download_end(DownloadState state, std::string url, std::optional<std::string> page_url,
                                       std::filesystem::path result_path);

} // namespace desktop
