#include "shell/win32/downloads.hpp"

#include "desktop/downloads/reports.hpp"
#include "shell/win32/event_support.hpp"

#include <chrono>
#include <filesystem>
#include <iostream>
#include <map>
#include <memory>
#include <optional>
#include <utility>
#include <vector>

namespace desktop::win32 {

namespace {

std::filesystem::path take_path(LPWSTR text) {
  if (!text) return {};
  std::filesystem::path result(text);
  CoTaskMemFree(text);
  return result;
}

// The address the window shows now, if it still exists.
std::optional<std::string> page_of(Win32Shell* shell, const std::string& label) {
  ShellWindow* window = shell->find(label);
  if (!window || !window->view) return std::nullopt;
  return source_of(window->view.get());
}

// A download the client announced as started, followed until its end is reported: exactly once,
// whatever comes first (the web view's state, the client giving up on an interruption, the window
// or the web view's browser process going).
struct FollowedDownload {
  Win32Shell* shell = nullptr;
  std::string label;
  std::string url;
  std::filesystem::path path;
  // To cancel it with; let go once it has ended (the operation's handler holds only the number).
  ComPtr<ICoreWebView2DownloadOperation> operation;
  int interruptions = 0;
  UINT_PTR timer = 0;
};

// The downloads being followed, by number (UI thread only), and the interrupted ones' timers.
std::map<int, std::shared_ptr<FollowedDownload>>& followed_downloads() {
  static std::map<int, std::shared_ptr<FollowedDownload>> followed;
  return followed;
}
std::map<UINT_PTR, int>& interruption_timers() {
  static std::map<UINT_PTR, int> timers;
  return timers;
}

void stop_timer(FollowedDownload& download) {
  if (!download.timer) return;
  KillTimer(nullptr, download.timer);
  interruption_timers().erase(std::exchange(download.timer, 0));
}

// Reports the end once, releases the download's name with it, and removes what a failed download
// left of its file.
void end_download(int number, bool success, bool report = true) {
  const auto it = followed_downloads().find(number);
  if (it == followed_downloads().end()) return;
  const std::shared_ptr<FollowedDownload> download = it->second;
  followed_downloads().erase(it);
  stop_timer(*download);
  download->operation.reset();
  if (!success && !download->path.empty()) {
    std::error_code ignored;
    std::filesystem::remove(download->path, ignored);
  }
  ShellWindow* owner = download->shell->find(download->label);
  if (report && owner)
    download->shell->download_changed(*owner, success ? DownloadState::completed : DownloadState::interrupted,
                                      download->url, page_of(download->shell, download->label), download->path);
}

// Gives up on an interrupted download: the web view stops it, the client reports it failed.
void cancel_download(int number, bool report = true) {
  const auto it = followed_downloads().find(number);
  if (it == followed_downloads().end()) return;
  if (auto operation = it->second->operation) operation->Cancel();
  end_download(number, false, report);
}

void CALLBACK interruption_timed_out(HWND, UINT, UINT_PTR timer, DWORD) {
  KillTimer(nullptr, timer);
  const auto it = interruption_timers().find(timer);
  if (it == interruption_timers().end()) return;
  const int number = it->second;
  interruption_timers().erase(it);
  if (const auto download = followed_downloads().find(number); download != followed_downloads().end())
    download->second->timer = 0;
  cancel_download(number);
}

// The causes the web view may resume by itself, restarting the download from its first byte.
bool resumes_itself(COREWEBVIEW2_DOWNLOAD_INTERRUPT_REASON reason) {
  return reason == COREWEBVIEW2_DOWNLOAD_INTERRUPT_REASON_SERVER_NO_RANGE ||
         reason == COREWEBVIEW2_DOWNLOAD_INTERRUPT_REASON_FILE_HASH_MISMATCH ||
         reason == COREWEBVIEW2_DOWNLOAD_INTERRUPT_REASON_FILE_TOO_SHORT;
}

void download_state_changed(int number, ICoreWebView2DownloadOperation* changed) {
  const auto it = followed_downloads().find(number);
  if (it == followed_downloads().end()) return; // already ended (a cancellation's own report)
  FollowedDownload& download = *it->second;
  COREWEBVIEW2_DOWNLOAD_STATE state = COREWEBVIEW2_DOWNLOAD_STATE_INTERRUPTED;
  if (FAILED(changed->get_State(&state))) state = COREWEBVIEW2_DOWNLOAD_STATE_INTERRUPTED;
  LPWSTR path = nullptr;
  if (SUCCEEDED(changed->get_ResultFilePath(&path)) && path) {
    if (auto result = take_path(path); !result.empty()) download.path = std::move(result);
  }
  if (state == COREWEBVIEW2_DOWNLOAD_STATE_COMPLETED) return end_download(number, true);
  if (state == COREWEBVIEW2_DOWNLOAD_STATE_IN_PROGRESS) return stop_timer(download); // back again
  BOOL can_resume = FALSE;
  if (FAILED(changed->get_CanResume(&can_resume))) can_resume = FALSE;
  COREWEBVIEW2_DOWNLOAD_INTERRUPT_REASON reason = COREWEBVIEW2_DOWNLOAD_INTERRUPT_REASON_NONE;
  changed->get_InterruptReason(&reason);
  switch (interruption_step(can_resume != FALSE, resumes_itself(reason), download.interruptions)) {
  case InterruptionStep::fail: return end_download(number, false);
  case InterruptionStep::cancel: return cancel_download(number);
  case InterruptionStep::resume:
    if (FAILED(changed->Resume())) return cancel_download(number);
    [[fallthrough]];
  case InterruptionStep::wait:
    stop_timer(download);
    download.timer = SetTimer(nullptr, 0, static_cast<UINT>(std::chrono::milliseconds(interruption_wait).count()),
                              interruption_timed_out);
    // Without a timer nothing would end the wait: give up now.
    if (!download.timer) return cancel_download(number);
    interruption_timers()[download.timer] = number;
    return;
  }
}

// A download the client cannot follow to its end is not started; neither is one whose window
// has gone.
void refuse_download(ICoreWebView2DownloadStartingEventArgs* args) { args->put_Cancel(TRUE); }

void download_starting(ShellWindow& target, ICoreWebView2DownloadStartingEventArgs* args) {
  ComPtr<ICoreWebView2DownloadOperation> operation;
  if (FAILED(args->get_DownloadOperation(operation.put())) || !operation) return refuse_download(args);
  LPWSTR raw = nullptr;
  operation->get_Uri(&raw);
  const std::string url = take_string(raw);
  LPWSTR raw_proposed = nullptr;
  args->get_ResultFilePath(&raw_proposed);
  std::filesystem::path proposed = take_path(raw_proposed);
  static int next_number = 1;
  const int number = next_number++;
  // Followed before the handler announces it, so that its end is reported whatever happens.
  auto download = std::make_shared<FollowedDownload>();
  download->shell = target.shell;
  download->label = target.label;
  download->url = url;
  followed_downloads()[number] = download;
  const DownloadStart start = target.shell->download_starting(target, url, source_of(target.view.get()),
                                                               std::move(proposed));
  if (!start.allowed) {
    followed_downloads().erase(number);
    return refuse_download(args);
  }
  download->path = start.destination;
  download->operation = operation;
  // The client shows downloads in its own window, not in the web view's.
  const bool taken = SUCCEEDED(args->put_ResultFilePath(start.destination.c_str())) &&
                     SUCCEEDED(args->put_Handled(TRUE));
  const auto followed =
      taken ? add_event_handler(operation.get(), &ICoreWebView2DownloadOperation::add_StateChanged,
                                [number](ICoreWebView2DownloadOperation* changed, IUnknown*) -> HRESULT {
                                  download_state_changed(number, changed);
                                  return S_OK;
                                })
            : std::unexpected(std::string("the web view did not take the download's file"));
  if (!followed) {
    // Announced but not to be followed: it ends here, as failed.
    std::cerr << "Quorvale desktop: a download could not be followed: " << followed.error() << std::endl;
    refuse_download(args);
    end_download(number, false);
  }
}

} // namespace

Status connect_downloads(ShellWindow& window) {
  // An older runtime has no download events: its own download handling stands.
  auto view = window.view.as<ICoreWebView2_4>(IID_ICoreWebView2_4);
  if (!view) return {};
  return on_event(window, view.get(), &ICoreWebView2_4::add_DownloadStarting, download_starting, refuse_download);
}

void end_downloads(Win32Shell& shell, const std::string& label, bool report) {
  std::vector<int> numbers;
  for (const auto& [number, download] : followed_downloads())
    if (download->shell == &shell && download->label == label) numbers.push_back(number);
  for (const int number : numbers) cancel_download(number, report);
}

} // namespace desktop::win32
