// What a window does when its web process ends under it (a crash, the memory limit, the system
// ending it) and leaves the web view blank. The backend reports the end and carries out the answer.
#pragma once

#include <chrono>
#include <optional>
#include <string>
#include <string_view>

namespace desktop {

// A second end of the web process of a window on an external address this soon after the first
// shows the error page instead of loading the page again.
inline constexpr std::chrono::seconds repeated_crash_interval{10};

// What a window keeps between the ends of its web process.
struct CrashHistory {
  std::optional<std::chrono::steady_clock::time_point> last_end;
};

struct Recovery {
  enum class Action { reload, show_error_page };
  Action action = Action::reload;
  bool repeated = false;     // the process ended within repeated_crash_interval of its last end
  std::string retry_address; // for the error page: the address its "Try again" loads
};

// Local windows load their page again, every time. A window on an external address loads its page
// (`page_url`) again once; when its process ends again within repeated_crash_interval, it shows the
// error page for that page. A window that shows the error page (`error_page_retry`: the address that
// page offers) shows it again with the same address: loaded again, it would be the service's page.
Recovery recover_from_crash(CrashHistory& history, std::chrono::steady_clock::time_point now, bool local_window,
                            std::string_view page_url, std::optional<std::string_view> error_page_retry);

} // namespace desktop
