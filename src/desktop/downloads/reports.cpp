/*
 * Keeps no state between calls: the caller owns the interruption count and passes it in again at
 * each interruption.
 */
#include "desktop/downloads/reports.hpp"

namespace desktop {

DownloadStart start_download(const WindowHandlers& handlers, std::string url, std::optional<std::string> page_url,
                             std::filesystem::path proposed) {
  if (!handlers.download_requested) return {};
  DownloadRequest request{std::move(url), std::move(page_url), std::move(proposed)};
  // The handler may replace the destination in `request`, so the path is read back only after it
  // has accepted.
  if (!handlers.download_requested(request)) return {};
  return {true, std::move(request.destination)};
}

std::optional<DownloadEnd> download_end(DownloadState state, std::string url, std::optional<std::string> page_url,
                                       std::filesystem::path result_path) {
  if (state == DownloadState::in_progress) return std::nullopt;
  DownloadEnd end{std::move(url), std::move(page_url), std::nullopt, state == DownloadState::completed};
  if (!result_path.empty()) end.path = std::move(result_path);
  return end;
}

InterruptionStep interruption_step(bool can_resume, bool resumes_itself, int& interruptions) {
  if (!can_resume) return InterruptionStep::fail;
  // Counted before comparing: with three tries, interruptions 1 to 3 resume or wait and the 4th
  // cancels. One that cannot resume is not counted.
  if (++interruptions > interruption_tries) return InterruptionStep::cancel;
  return resumes_itself ? InterruptionStep::wait : InterruptionStep::resume;
}

} // namespace desktop
