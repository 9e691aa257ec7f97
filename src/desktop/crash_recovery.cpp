#include "desktop/crash_recovery.hpp"

namespace desktop {

Recovery recover_from_crash(CrashHistory& history, std::chrono::steady_clock::time_point now, bool local_window,
                            std::string_view page_url, std::optional<std::string_view> error_page_retry) {
  const bool repeated = history.last_end && now - *history.last_end < repeated_crash_interval;
  history.last_end = now;
  if (local_window) return {Recovery::Action::reload, repeated, {}};
  if (error_page_retry) return {Recovery::Action::show_error_page, repeated, std::string(*error_page_retry)};
  if (!repeated) return {Recovery::Action::reload, repeated, {}};
  return {Recovery::Action::show_error_page, repeated, std::string(page_url)};
}

} // namespace desktop
