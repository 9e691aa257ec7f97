/*
 * Decides what follows the loss of a web process or of the whole browser process, from the time
 * since the previous loss. Both deciders store the current time in the caller's history before
 * they return, so each loss is measured against the one just before it.
 */
#include "desktop/crash_recovery.hpp"

namespace desktop {

Recovery recover_from_crash(CrashHistory& history, std::chrono::steady_clock::time_point now, bool local_window,
                            std::string_view page_url, std::optional<std::string_view> error_page_retry) {
  // The first end has no predecessor and is never a repeat. Ends at 0 s, 8 s and 16 s make the
  // last two repeats, since each gap is 8 s; a gap of exactly 10 s is not one.
  const bool repeated = history.last_end && now - *history.last_end < repeated_crash_interval;
  history.last_end = now;
  if (local_window) return {repeated ? Recovery::Action::leave : Recovery::Action::reload, repeated, {}};
  // Tested before `repeated`, so even a first end on the error page keeps its retry address.
  if (error_page_retry) return {Recovery::Action::show_error_page, repeated, std::string(*error_page_retry)};
  if (!repeated) return {Recovery::Action::reload, repeated, {}};
  return {Recovery::Action::show_error_page, repeated, std::string(page_url)};
}

std::string crash_loop_notice(std::string_view window_label) {
  return "Quorvale desktop: the page of window " + std::string(window_label) + " ended its web process twice within " +
         std::to_string(repeated_crash_interval.count()) + " s; the window is left blank instead of loading it again";
}

BrowserLossAction recover_from_browser_loss(BrowserLossHistory& history, std::chrono::steady_clock::time_point now) {
  // Losses 59 s apart end the client; 60 s apart, the web views are made again.
  const bool repeated = history.last_loss && now - *history.last_loss < repeated_browser_loss_interval;
  history.last_loss = now;
  return repeated ? BrowserLossAction::end_client : BrowserLossAction::recreate;
}

std::string browser_loss_message() {
  const std::string interval = std::to_string(repeated_browser_loss_interval.count()) + " s";
  return "Quorvale desktop has to close: the web view's browser process (Microsoft Edge WebView2) ended twice within " +
         interval + ". Start Quorvale again.";
}

} // namespace desktop
