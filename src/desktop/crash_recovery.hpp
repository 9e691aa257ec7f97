// What a window does when its web process ends under it (a crash, the memory limit, the system
// ending it) and leaves the web view blank. The backend reports the end and carries out the answer.
#pragma once

#include <chrono>
#include <optional>
#include <string>
#include <string_view>

namespace desktop {

// A second end of a window's web process this soon after the first is a repeat: a window on an
// external address shows the error page instead of loading the page again, a local window is left
// as it is.
inline constexpr std::chrono::seconds repeated_crash_interval{10};

// What a window keeps between the ends of its web process.
struct CrashHistory {
  std::optional<std::chrono::steady_clock::time_point> last_end;
};

struct Recovery {
  // leave: nothing is loaded again, so a page that ends its process as it loads cannot keep the
  // machine busy starting new ones.
  enum class Action { reload, show_error_page, leave };
  Action action = Action::reload;
  bool repeated = false;     // the process ended within repeated_crash_interval of its last end
  std::string retry_address; // for the error page: the address its "Try again" loads
};

// A local window loads its page again; when its process ends again within repeated_crash_interval, it
// is left as it is (blank) and the backend says so once on standard error (crash_loop_notice). A
// later end, past the interval, loads the page again. A window on an external address loads its page
// (`page_url`) again once; when its process ends again within repeated_crash_interval, it shows the
// error page for that page. A window that shows the error page (`error_page_retry`: the address that
// page offers) shows it again with the same address: loaded again, it would be the service's page.
Recovery recover_from_crash(CrashHistory& history, std::chrono::steady_clock::time_point now, bool local_window,
                            std::string_view page_url, std::optional<std::string_view> error_page_retry);

// The line on standard error for a local window left blank after its process ended again soon.
std::string crash_loop_notice(std::string_view window_label);

// A web view whose browser process is gone (WebView2's, on Windows) has lost every window's page at
// once. The web views are made again once; a second loss this soon after the last ends the client,
// as a runtime that keeps failing would otherwise leave the user with windows that keep going blank.
inline constexpr std::chrono::seconds repeated_browser_loss_interval{60};
inline constexpr int browser_loss_status = 101;

struct BrowserLossHistory {
  std::optional<std::chrono::steady_clock::time_point> last_loss;
};

enum class BrowserLossAction { recreate, end_client };

BrowserLossAction recover_from_browser_loss(BrowserLossHistory& history, std::chrono::steady_clock::time_point now);

// What the user is told when the client ends after a second loss (the process then ends with
// browser_loss_status).
std::string browser_loss_message();

} // namespace desktop
