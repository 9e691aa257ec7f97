// What every window shell does the same way, whatever its toolkit: the label lookup, the hop to the
// UI thread, the checks before a window is made, the end of the event loop. A backend derives from
// ShellBase<its window type> and writes only the hooks below, each called on the UI thread with the
// window already found.
#pragma once

#include "desktop/platform.hpp"
#include "desktop/platform_shell.hpp"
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

// What each backend's window keeps of its description.
struct WindowBasics {
  std::string label;
  bool local = false; // shows packed pages and carries the bridge
  WindowHandlers handlers;
  std::optional<std::string> language;
};

// What the shell decided on its own about a window's page, for the tests: `kind` names it
// ("navigation-refused", "new-window-refused", "download-refused", "permission-prompt",
// "notification-clicked", "spelling-languages", "spelling-suggestions"), `window` is the window's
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

protected:
  // Made on the UI thread, with that thread's queue.
  ShellBase(ShellSetup setup, std::unique_ptr<UiQueue> ui) : m_setup(std::move(setup)), m_ui(std::move(ui)) {}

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
  std::map<std::string, std::unique_ptr<Window>, std::less<>> m_windows;
  std::function<void(const Decision&)> m_decision_observer;
  int m_exit_status = 0;
};

} // namespace desktop
