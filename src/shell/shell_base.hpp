// What every window shell does the same way, whatever its toolkit: the label lookup, the hop to the
// UI thread, the checks before a window is made, the end of the event loop, and the rules a
// window's page follows (its navigations, the end of its loads and the error page, its downloads,
// the permission answers) with every decision reported through one seam. A backend derives from
// ShellBase<its window type> and writes only the hooks below, each called on the UI thread with the
// window already found; it turns its toolkit's events into the calls of "The rules" below.
#pragma once

#include "desktop/downloads/reports.hpp"
#include "desktop/permissions/policy.hpp"
#include "desktop/platform.hpp"
#include "desktop/platform_shell.hpp"
#include "shell/common/error_page.hpp"
#include "shell/common/navigation.hpp"
#include "shell/ui_queue.hpp"

#include <chrono>
#include <functional>
#include <iostream>
#include <map>
#include <memory>
#include <optional>
#include <string>
#include <string_view>
#include <type_traits>
#include <utility>

namespace desktop {

// What each backend's window keeps of its description. A backend's window also keeps, under these
// names, what the rules below read and write: `NavigationState navigation`, `std::string
// error_page_retry` (the address the error page's "Try again" loads) and `ErrorPageCause
// error_page_cause` (why it shows).
struct WindowBasics {
  std::string label;
  bool local = false; // shows packed pages and carries the bridge
  WindowHandlers handlers;
  std::optional<std::string> language;
};

// What the shell decided on its own about a window's page, for the tests: `kind` names it
// ("navigation-refused", "new-window-refused", "download-refused", "permission-prompt",
// "unresponsive-offer", "unresponsive-offer-withdrawn", "notification-clicked", "spelling-languages",
// "spelling-suggestions"), `window` is the window's
// label (empty for none) and `subject` what the decision was about (an address, a prompt's text, a
// count). Unlike the debug log's wording, these are kept stable for the tests.
struct Decision {
  std::string_view kind;
  std::string_view window;
  std::string_view subject;
};

template <class Window>
class ShellBase : public PlatformShell {
public:
  // The public window operations: from any thread, each carried out on the UI thread.
  Status build_window(WindowDescription description) final {
    return on_ui([&] { return create_window(std::move(description)); });
  }
  bool window_exists(std::string_view label) final {
    bool exists = false;
    m_ui->run_and_wait([&] { exists = find(label) != nullptr; });
    return exists;
  }
  Status show(std::string_view label) final { return with_window(label, [&](Window& w) { return show_window(w); }); }
  Status hide(std::string_view label) final { return with_window(label, [&](Window& w) { return hide_window(w); }); }
  Status focus(std::string_view label) final {
    return with_window(label, [&](Window& w) { return focus_window(w); });
  }
  Status navigate(std::string_view label, std::string_view url) final {
    return with_window(label, [&](Window& w) { return navigate_window(w, url); });
  }
  Status request_close(std::string_view label) final {
    return with_window(label, [&](Window& w) { return close_window(w); });
  }
  std::expected<Position, std::string> client_position(std::string_view label) final {
    return read_window<Position>(label, [&](Window& w) { return window_client_position(w); });
  }
  std::expected<Size, std::string> client_size(std::string_view label) final {
    return read_window<Size>(label, [&](Window& w) { return window_client_size(w); });
  }
  std::expected<Size, std::string> outer_size(std::string_view label) final {
    return read_window<Size>(label, [&](Window& w) { return window_outer_size(w); });
  }
  Status move(std::string_view label, Position outer_top_left) final {
    return with_window(label, [&](Window& w) { return move_window(w, outer_top_left); });
  }
  Status evaluate_script(std::string_view label, std::string_view script) final {
    return with_window(label, [&](Window& w) { return evaluate_in_window(w, script); });
  }
  void run_after(std::chrono::milliseconds delay, std::function<void()> work) final {
    // The toolkit's timer is started on the UI thread; what it runs goes through the queue, so it is
    // dropped once the loop has ended and runs behind the callback barrier.
    auto start = [this, delay, work = std::move(work)]() mutable {
      start_timer(delay, [this, work = std::move(work)]() mutable { m_ui->post(std::move(work)); });
    };
    if (m_ui->is_current()) start();
    else m_ui->post(std::move(start));
  }
  void request_exit(int status) final {
    m_ui->post([this, status] {
      m_exit_status = status;
      // From here on no work reaches windows that are about to go.
      m_ui->stop();
      quit_loop();
    });
  }

  // On the UI thread.
  const ShellSetup& setup() const { return m_setup; }
  UiQueue& ui() { return *m_ui; }
  Window* find(std::string_view label) {
    const auto it = m_windows.find(label);
    return it == m_windows.end() ? nullptr : it->second.get();
  }
  // A window that is gone (destroyed by the user, its owner or the shell) leaves the table.
  void remove_window(const std::string& label) { m_windows.erase(label); }
  std::map<std::string, std::unique_ptr<Window>, std::less<>>& windows() { return m_windows; }

  // The tests' seam for decisions (UI thread): every decision a backend takes is reported here;
  // without an observer nothing is reported.
  void observe_decisions(std::function<void(const Decision&)> observer) { m_decision_observer = std::move(observer); }
  void report(const Decision& decision) const {
    if (m_decision_observer) m_decision_observer(decision);
  }

  // The rules (UI thread). A backend calls these from its toolkit's events and carries out the answer.

  // A top-level navigation the web view asks about, to `uri`: the window's policy decides (which
  // hands an address it keeps out of the window to the browser), except for the shell's own error
  // page while it is loaded. A refused one is reported. True lets it go on.
  bool decide_navigation(Window& window, std::string_view uri, NavigationSource source) {
    if (allow_navigation(window.handlers, window.navigation, error_page_address(), uri, source)) return true;
    report({"navigation-refused", window.label, uri});
    return false;
  }
  // A page's request for a new window: the client never opens one; the window's policy may send the
  // address elsewhere.
  void refuse_new_window(Window& window, const std::string& uri) {
    report({"new-window-refused", window.label, uri});
    if (window.handlers.new_window) window.handlers.new_window(uri);
  }

  // A top-level load of the window's page has started (the error page's own is no page of anyone's).
  void load_started(Window& window, std::string_view address) {
    loading_started(window.navigation);
    if (!window.navigation.error_page_pending && window.handlers.page_load)
      window.handlers.page_load(LoadEvent::started, address);
  }
  // A top-level load of the window has ended (see completed_load): a loaded page is reported, a
  // failed one of an external address gives way to the error page. True when the error page is
  // being shown in its place.
  bool load_ended(Window& window, bool success, bool cancelled, std::string_view address) {
    const std::string ended(address);
    const CompletedLoad load = completed_load(window.navigation, success, cancelled, window.local);
    if (load.report_finished && window.handlers.page_load) window.handlers.page_load(LoadEvent::finished, ended);
    if (load.show_error_page) show_error_page(window, ended, ErrorPageCause::unreachable);
    return load.show_error_page;
  }
  // The address the shell's error page is shown under, on the backend's local origin.
  std::string error_page_address() const { return local_page_address("load-error"); }
  // Shows the shell's error page in the window for `cause`, in the window's language; its "Try
  // again" loads `failing_url`, and so does the window by itself when the core says when.
  void show_error_page(Window& window, std::string_view failing_url, ErrorPageCause cause) {
    watch_system_events();
    window.error_page_retry = std::string(failing_url);
    window.error_page_cause = cause;
    const auto next_attempt =
        window.handlers.error_page ? window.handlers.error_page({cause, window.error_page_retry}) : std::nullopt;
    std::string page = error_page_html(window.language, window.error_page_retry, next_attempt);
    window.navigation.error_page_pending = true;
    load_error_page(window, std::move(page), error_page_address());
  }

  // A download the window's web view is about to start, with the name it proposes: the window's
  // handlers name and reserve its file (desktop/downloads/reports.hpp). A refused one is reported.
  DownloadStart download_starting(Window& window, std::string url, std::optional<std::string> page_url,
                                  std::filesystem::path proposed) {
    const std::string address = url;
    DownloadStart start = start_download(window.handlers, std::move(url), std::move(page_url), std::move(proposed));
    if (!start.allowed) report({"download-refused", window.label, address});
    return start;
  }
  // A download of the window has changed state: its end is reported to the window's handlers,
  // which release its name.
  void download_changed(Window& window, DownloadState state, std::string url, std::optional<std::string> page_url,
                        std::filesystem::path result_path) {
    if (!window.handlers.download_finished) return;
    if (auto end = download_end(state, std::move(url), std::move(page_url), std::move(result_path)))
      window.handlers.download_finished(*end);
  }

  // The remembered permission answers, kept in the file the core named in the setup.
  PermissionPolicy& permissions() { return m_permissions; }

protected:
  // Made on the UI thread, with that thread's queue.
  ShellBase(ShellSetup setup, std::unique_ptr<UiQueue> ui)
      : m_setup(std::move(setup)), m_ui(std::move(ui)), m_permissions(m_setup.permissions_file) {
    m_permissions.load();
  }

  // Makes a window on the UI thread: the checks, then the backend's `open_window`.
  Status create_window(WindowDescription description) {
    if (auto ready = ready_for_windows(); !ready) return ready;
    if (find(description.label)) return std::unexpected("a window labelled " + description.label + " already exists");
    Window* owner = description.owner.empty() ? nullptr : find(description.owner);
    if (!description.owner.empty() && !owner) return std::unexpected("owner window not found: " + description.owner);
    auto window = std::make_unique<Window>();
    window->label = description.label;
    window->local = description.content == Content::packed_page;
    window->handlers = std::move(description.handlers);
    window->language = description.language;
    return open_window(std::move(window), std::move(description), owner);
  }
  // The configuration's windows, made when the event loop is ready; one that cannot be made ends
  // the run.
  void create_startup_windows() {
    for (const auto& description : m_setup.context.windows) {
      if (auto created = create_window(description); !created) {
        std::cerr << "Quorvale desktop could not create window " << description.label << ": " << created.error()
                  << std::endl;
        request_exit(startup_failure_status);
      }
    }
  }
  // The backend's `open_window` registers its window here once it stands.
  Window& add_window(std::unique_ptr<Window> window) {
    Window& added = *window;
    m_windows.insert_or_assign(added.label, std::move(window));
    return added;
  }
  // After the event loop: no work is taken any more; the status of the exit request.
  int loop_ended() {
    m_ui->stop();
    return m_exit_status;
  }

  // The backend's hooks, on the UI thread.
  virtual Status ready_for_windows() { return {}; }
  // Builds the window (its basics already filled in) and registers it with add_window; `owner` is
  // the owning window or null.
  virtual Status open_window(std::unique_ptr<Window> window, WindowDescription description, Window* owner) = 0;
  virtual Status show_window(Window& window) = 0;
  virtual Status hide_window(Window& window) = 0;
  virtual Status focus_window(Window& window) = 0;
  virtual Status navigate_window(Window& window, std::string_view url) = 0;
  virtual Status close_window(Window& window) = 0;
  virtual std::expected<Position, std::string> window_client_position(Window& window) = 0;
  virtual std::expected<Size, std::string> window_client_size(Window& window) = 0;
  virtual std::expected<Size, std::string> window_outer_size(Window& window) = 0;
  virtual Status move_window(Window& window, Position outer_top_left) = 0;
  virtual Status evaluate_in_window(Window& window, std::string_view script) = 0;
  // Ends the event loop (after the exit request has stopped the queue).
  virtual void quit_loop() = 0;
  // Calls `expired` once on the UI thread after `delay`, from the toolkit's own timer.
  virtual void start_timer(std::chrono::milliseconds delay, std::function<void()> expired) = 0;
  // The address of the packed page `page` on the backend's local origin.
  virtual std::string local_page_address(std::string_view page) const = 0;
  // Loads the error page's `html` into the window's view as the page at `address`.
  virtual void load_error_page(Window& window, std::string html, const std::string& address) = 0;
  // Starts listening to the system's network and resume reports (once; while no error page has
  // been shown nothing needs them).
  virtual void watch_system_events() = 0;

private:
  Status on_ui(const std::function<Status()>& operation) {
    Status result = std::unexpected(std::string(loop_ended_text));
    if (!m_ui->run_and_wait([&] { result = operation(); })) return std::unexpected(std::string(loop_ended_text));
    return result;
  }
  Status with_window(std::string_view label, const std::function<Status(Window&)>& operation) {
    return on_ui([&]() -> Status {
      Window* window = find(label);
      if (!window) return std::unexpected("window not found: " + std::string(label));
      return operation(*window);
    });
  }
  template <class T>
  std::expected<T, std::string>
  read_window(std::string_view label, const std::type_identity_t<std::function<std::expected<T, std::string>(Window&)>>& read) {
    std::optional<T> value;
    auto done = with_window(label, [&](Window& window) -> Status {
      auto read_value = read(window);
      if (!read_value) return std::unexpected(read_value.error());
      value = *read_value;
      return {};
    });
    if (!done) return std::unexpected(done.error());
    return *value;
  }

  static constexpr std::string_view loop_ended_text = "the event loop has ended";

  ShellSetup m_setup;
  std::unique_ptr<UiQueue> m_ui;
  PermissionPolicy m_permissions;
  std::map<std::string, std::unique_ptr<Window>, std::less<>> m_windows;
  std::function<void(const Decision&)> m_decision_observer;
  int m_exit_status = 0;
};

} // namespace desktop
