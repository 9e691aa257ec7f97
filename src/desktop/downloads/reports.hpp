// What a backend reports of a download, and what it does with the answer: the window's handlers
// choose the destination when a download starts and hear how it ended. Windows without handlers
// download nothing. The backend reports the name the web view proposes; the names themselves are
// the handler's (names.hpp).
#pragma once

#include "desktop/shell.hpp"

#include <chrono>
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

// What the client does when a download the web view follows for it is interrupted. The web view's
// promise to resume one by itself is a "may", and only for a few causes: the client never waits on
// it alone. An interruption the web view cannot resume is the download's end; one it can resume is
// resumed by the client (or, for the causes the web view resumes itself, left to it) a bounded
// number of times, and one that nothing brings back within `interruption_wait` is cancelled. Either
// way the download ends as failed: its name is released and its partial file removed.
enum class InterruptionStep {
  fail,   // the web view has ended the download: report it failed
  resume, // ask the web view to resume it, and wait
  wait,   // the web view resumes it itself, or not: wait
  cancel, // no more tries: cancel it and report it failed
};
inline constexpr int interruption_tries = 3;
inline constexpr std::chrono::seconds interruption_wait{20};

// `interruptions` counts the download's interruptions so far and is advanced here.
InterruptionStep interruption_step(bool can_resume, bool resumes_itself, int& interruptions);

} // namespace desktop
