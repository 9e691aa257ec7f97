// The window shell: everything the client asks of the platform's windows and web views.
// Backends: gtk/ (GTK 3 + WebKitGTK), win32/ (Windows), and the in-memory fake of the unit tests.
//
// Every window operation may be called from any thread: called off the UI thread, it is carried
// out on the UI thread and the caller waits for its result. It fails when the shell refuses it or
// cannot hand it to the UI thread.
#pragma once

#include <chrono>
#include <expected>
#include <filesystem>
#include <functional>
#include <memory>
#include <optional>
#include <string>
#include <string_view>
#include <vector>

namespace desktop {

using Status = std::expected<void, std::string>;

struct Size {
  int width = 0;
  int height = 0;
  bool operator==(const Size&) const = default;
};

struct Position {
  int x = 0;
  int y = 0;
  bool operator==(const Position&) const = default;
};

enum class Content { packed_page, external_url };
enum class LoadEvent { started, finished };

// The two download notifications. `page_url` is the address of the page the web view shows at
// the time of the notification (not the file's), when it can be read.
struct DownloadRequest {
  std::string url;
  std::optional<std::string> page_url;
  std::filesystem::path destination; // proposed by the web view; the handler may replace it
};

struct DownloadEnd {
  std::string url;
  std::optional<std::string> page_url;
  std::optional<std::filesystem::path> path;
  bool success = false;
};

// Who asked for a navigation, as far as the web view can tell.
enum class NavigationSource {
  user,      // a click on a link or a form sent, in the page or in one of its frames
  top_level, // the top-level page's own load: a script's or a server's redirect, history, a reload
  // A load to a non-web address that a page or any of its frames may have started: the core opens
  // nothing for it. A web view that reports which frame starts a load (WebView2's navigation
  // events are the top-level document's) never says this.
  unknown,
};

// A navigation the web view asks the window to approve. Frames load what they load: loads a
// frame starts on its own never reach the window's policy.
struct Navigation {
  std::string_view url;
  NavigationSource source = NavigationSource::user;
};

// Why a window on an external address shows the shell's error page in place of its page.
enum class ErrorPageCause {
  unreachable,    // the page could not be loaded: no network, no answer, a refused connection
  error_status,   // the server answered with an error status that the shell does not show as sent
  repeated_crash, // the page ended its web process again soon after the last time (crash_recovery.hpp)
};

struct ErrorPage {
  ErrorPageCause cause = ErrorPageCause::unreachable;
  std::string_view retry_address; // what the page's "Try again" loads
};

// What the system tells every window shell beyond its windows' events.
enum class SystemEvent {
  network_available, // the system has a network again, or its network has changed while it had one
  resumed,           // the machine has woken up from sleep
};

struct WindowHandlers {
  // Approves a navigation; false refuses it.
  std::function<bool(const Navigation&)> navigation;
  // A request of the page to open a window. The shell always refuses it after the call.
  std::function<void(std::string_view url)> new_window;
  // Start and end of every top-level page load (error pages of the shell are not reported).
  std::function<void(LoadEvent, std::string_view url)> page_load;
  // The shell shows its error page: answers how long until the window tries the page again by
  // itself, which the page announces, or nothing for a page that only "Try again" leaves.
  std::function<std::optional<std::chrono::seconds>(const ErrorPage&)> error_page;
  // Downloads started in this window: false refuses the download.
  std::function<bool(DownloadRequest&)> download_requested;
  std::function<void(const DownloadEnd&)> download_finished;
};

struct WindowDescription {
  std::string label;
  Content content = Content::packed_page;
  std::string address; // packed page path ("index.html") or external URL
  std::string title;
  Size inner_size;
  std::optional<Size> min_inner_size;
  bool visible = true;
  bool centered = false;
  bool resizable = true;
  bool decorated = true;
  bool focus = true;         // takes the focus when shown
  bool skip_taskbar = false; // no taskbar button
  std::string owner;         // label of the owning window, empty for none
  // Scripts run at document start in the top-level document only, in this order.
  std::vector<std::string> init_scripts;
  // Language of the shell's own texts in this window (its page-load error page), if any.
  std::optional<std::string> language;
  // The origin of the web application the window shows (an origin like "https://host"), or empty.
  // Its top-level pages, and no other, may make calls and ask the user for permissions; its
  // notifications go to the desktop and its text fields are spell-checked. Which origin that is
  // is the core's decision (the service window's); a shell without these services ignores it.
  std::string trusted_origin;
  WindowHandlers handlers;
};

// A call from a local page, as the bridge hands it over.
struct BridgeMessage {
  std::string window;   // label of the calling window
  std::string page_url; // the web view's current address, read natively
  std::string body;     // the call as the page sent it (JSON text)
  // Sends the reply: `ok` with a JSON value, or failure with a JSON value. May be called from any
  // thread, at most once. Dropping it unanswered leaves the page's promise pending.
  std::function<void(bool ok, std::string json)> reply;
};

enum class CloseDecision { allow, prevent };

class Shell {
public:
  virtual ~Shell() = default;

  virtual Status build_window(WindowDescription description) = 0;
  virtual bool window_exists(std::string_view label) = 0;
  virtual Status show(std::string_view label) = 0;
  virtual Status hide(std::string_view label) = 0;
  virtual Status focus(std::string_view label) = 0;
  virtual Status navigate(std::string_view label, std::string_view url) = 0;
  // The same request a user's click on the close button makes.
  virtual Status request_close(std::string_view label) = 0;
  // Physical pixels: client-area position in screen coordinates, client-area size, outer size.
  virtual std::expected<Position, std::string> client_position(std::string_view label) = 0;
  virtual std::expected<Size, std::string> client_size(std::string_view label) = 0;
  virtual std::expected<Size, std::string> outer_size(std::string_view label) = 0;
  virtual Status move(std::string_view label, Position outer_top_left) = 0;
  virtual Status evaluate_script(std::string_view label, std::string_view script) = 0;

  // Ends the event loop; the process then ends with `status`.
  virtual void request_exit(int status) = 0;
  // Runs `work` on the UI thread once `delay` has passed (measured on a clock that may stand still
  // while the machine sleeps); dropped when the event loop has ended first.
  virtual void run_after(std::chrono::milliseconds delay, std::function<void()> work) = 0;

  virtual std::expected<std::filesystem::path, std::string> downloads_folder() = 0;
  // Hands an address to the system's default handler (browser, mail program).
  virtual Status open_with_default_handler(std::string_view url) = 0;
  // The same, with the hand-off's outcome through `done` (once, later or before returning): a
  // backend that hands off only after the web view's event has returned answers once it has run.
  virtual void hand_to_default_handler(std::string_view url, std::function<void(Status)> done) {
    done(open_with_default_handler(url));
  }
  // Shows the file selected in the desktop's file manager without waiting for it: returns at once,
  // and `done` runs once, later or before returning, with the outcome (the platform's own error
  // text on failure). A file manager that hangs holds only `done`, never a window.
  virtual void reveal_file(const std::filesystem::path& file, std::function<void(Status)> done) = 0;
};

} // namespace desktop
