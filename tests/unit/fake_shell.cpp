/*
 * Keeps a window shell in memory, so tests can drive the core without a toolkit and then inspect
 * what it did. Operations that can be made to fail first pass through record, which logs the call
 * and applies planned throws and failures; state changes only after it succeeds. Those that act on
 * an existing window mostly go through on_window, which adds the label lookup. One recursive mutex
 * covers each operation, so a hook or close handler running inside one may call back into the
 * shell on the same thread.
 */
#include "fake_shell.hpp"

#include <algorithm>
#include <stdexcept>

namespace desktop::testing {

std::vector<std::string> FakeShell::log() const {
  const std::lock_guard lock(m_mutex);
  return m_log;
}

void FakeShell::clear_log() {
  const std::lock_guard lock(m_mutex);
  m_log.clear();
}

const FakeShell::Window* FakeShell::window(std::string_view label) const {
  const auto it = m_windows.find(label);
  return it == m_windows.end() ? nullptr : &it->second;
}

// Takes no lock itself; the operations call it with m_mutex held. The pointer stays valid while
// other windows come and go, since map nodes do not move, but ends when this window is closed.
FakeShell::Window* FakeShell::window(std::string_view label) {
  const auto it = m_windows.find(label);
  return it == m_windows.end() ? nullptr : &it->second;
}

std::vector<std::string> FakeShell::opened() const {
  const std::lock_guard lock(m_mutex);
  return m_opened;
}

std::optional<int> FakeShell::exit_status() const {
  const std::lock_guard lock(m_mutex);
  return m_exit_status;
}

// Writes no log entry and replaces a window that already has the label. The window's own address
// stays empty until a navigate, unlike after build_window.
void FakeShell::add_window(WindowDescription description, bool visible) {
  const std::lock_guard lock(m_mutex);
  // Copied first because the right side of the assignment below is evaluated before the subscript,
  // when the description has already been moved from.
  const std::string label = description.label;
  m_windows[label] = Window{std::move(description), visible, false, {}, {}};
}

// The words are what tests compare against and differ from some enumerator names: request_close on
// "main" gives "close main". An empty subject leaves the word alone, without a trailing space.
std::string FakeShell::Call::logged() const {
  const char* word = [this] {
    switch (operation) {
    case Operation::build_window: return "build";
    case Operation::show: return "show";
    case Operation::hide: return "hide";
    case Operation::focus: return "focus";
    case Operation::navigate: return "navigate";
    case Operation::request_close: return "close";
    case Operation::client_position: return "position";
    case Operation::client_size: return "size";
    case Operation::outer_size: return "outer-size";
    case Operation::move: return "move";
    case Operation::evaluate_script: return "evaluate";
    case Operation::downloads_folder: return "downloads-folder";
    case Operation::open_with_default_handler: return "open";
    case Operation::reveal_file: return "reveal";
    }
    return "?";
  }();
  return subject.empty() ? std::string(word) : std::string(word) + " " + subject;
}

void FakeShell::fail(Call call, std::string error) {
  const std::lock_guard lock(m_mutex);
  // Drops an earlier plan for the same operation and subject, so the latest error text wins and
  // record finds at most one. This must come before the call is moved from.
  std::erase_if(m_failures, [&](const auto& failure) { return failure.first == call; });
  m_failures.emplace_back(std::move(call), std::move(error));
}

// Must be called with m_mutex held. The order matters: the call is logged before anything can go
// wrong, so failed and throwing calls appear in the log too, and the hook runs before the plans
// are searched. A planned throw wins over a planned failure for the same call.
Status FakeShell::record(Operation operation, std::string subject) {
  const Call call{operation, std::move(subject)};
  const std::string logged = call.logged();
  m_log.push_back(logged);
  if (on_operation) on_operation(logged);
  if (std::ranges::find(m_throws, call) != m_throws.end()) throw std::runtime_error("failed in " + logged);
  const auto failure = std::ranges::find(m_failures, call, &std::pair<Call, std::string>::first);
  if (failure != m_failures.end()) return std::unexpected(failure->second);
  return {};
}

Status FakeShell::on_window(Operation operation, std::string_view label, const std::function<void(Window&)>& change) {
  const std::lock_guard lock(m_mutex);
  if (auto recorded = record(operation, std::string(label)); !recorded) return recorded;
  // Looked up only after record, because its hook may have added or removed windows. A call on an
  // unknown label is therefore logged and then refused.
  Window* target = window(label);
  if (!target) return std::unexpected("window not found: " + std::string(label));
  change(*target);
  return {};
}

// A planned failure comes first, then a label already taken, then an owner that does not exist; an
// empty owner means none. Each refusal leaves the windows as they were.
Status FakeShell::build_window(WindowDescription description) {
  const std::lock_guard lock(m_mutex);
  if (auto recorded = record(Operation::build_window, description.label); !recorded) return recorded;
  if (window(description.label)) return std::unexpected("a window labelled " + description.label + " already exists");
  if (!description.owner.empty() && !window(description.owner))
    return std::unexpected("owner window not found: " + description.owner);
  // These copies are taken before the description is moved into the map.
  const bool visible = description.visible;
  const std::string label = description.label;
  const std::string address = description.address;
  m_windows[label] = Window{std::move(description), visible, false, address, {}};
  return {};
}

// Not logged, so asking does not disturb a test's expected list of operations.
bool FakeShell::window_exists(std::string_view label) {
  const std::lock_guard lock(m_mutex);
  return window(label) != nullptr;
}

Status FakeShell::show(std::string_view label) {
  return on_window(Operation::show, label, [](Window& w) { w.visible = true; });
}

Status FakeShell::hide(std::string_view label) {
  return on_window(Operation::hide, label, [](Window& w) { w.visible = false; });
}

Status FakeShell::focus(std::string_view label) {
  return on_window(Operation::focus, label, [](Window& w) { w.focused = true; });
}

Status FakeShell::navigate(std::string_view label, std::string_view url) {
  return on_window(Operation::navigate, label, [url](Window& w) { w.address = std::string(url); });
}

Status FakeShell::request_close(std::string_view label) {
  const std::lock_guard lock(m_mutex);
  if (auto recorded = record(Operation::request_close, std::string(label)); !recorded) return recorded;
  if (!window(label)) return std::unexpected("window not found: " + std::string(label));
  // Success means only that the request was delivered: a handler that prevents the close leaves
  // the window standing and the caller still gets success. Without a handler the window goes at
  // once. Erasing by label does no harm if the handler has already removed it.
  if (!close_handler || close_handler(label) == CloseDecision::allow) m_windows.erase(std::string(label));
  return {};
}

std::expected<Position, std::string> FakeShell::client_position(std::string_view label) {
  Position position;
  // The lambda fills the local before on_window returns, so the value is set whenever the status
  // is good.
  if (auto read = on_window(Operation::client_position, label, [&](Window& w) { position = w.position; }); !read)
    return std::unexpected(read.error());
  return position;
}

std::expected<Size, std::string> FakeShell::client_size(std::string_view label) {
  Size size;
  if (auto read = on_window(Operation::client_size, label, [&](Window& w) { size = w.description.inner_size; }); !read)
    return std::unexpected(read.error());
  return size;
}

// The fake window has no frame: this equals client_size, and the corner given to move comes back
// unchanged from client_position.
std::expected<Size, std::string> FakeShell::outer_size(std::string_view label) {
  Size size;
  if (auto read = on_window(Operation::outer_size, label, [&](Window& w) { size = w.description.inner_size; }); !read)
    return std::unexpected(read.error());
  return size;
}

Status FakeShell::move(std::string_view label, Position outer_top_left) {
  return on_window(Operation::move, label, [outer_top_left](Window& w) { w.position = outer_top_left; });
}

Status FakeShell::evaluate_script(std::string_view label, std::string_view script) {
  return on_window(Operation::evaluate_script, label,
                   [&](Window&) { scripts.push_back(std::string(label) + ": " + std::string(script)); });
}

// Ends nothing; it keeps the last status for the test and logs, for example, "exit 101". It
// bypasses record, so no hook sees it and it cannot be made to fail.
void FakeShell::request_exit(int status) {
  const std::lock_guard lock(m_mutex);
  m_log.push_back("exit " + std::to_string(status));
  m_exit_status = status;
}

void FakeShell::run_after(std::chrono::milliseconds delay, std::function<void()> work) {
  const std::lock_guard lock(m_mutex);
  timers.push_back({delay, std::move(work)});
}

std::expected<std::filesystem::path, std::string> FakeShell::downloads_folder() {
  const std::lock_guard lock(m_mutex);
  // The subject is empty, so a plan for this call must have an empty subject to match.
  if (auto recorded = record(Operation::downloads_folder, {}); !recorded) return std::unexpected(recorded.error());
  return downloads;
}

Status FakeShell::open_with_default_handler(std::string_view url) {
  const std::lock_guard lock(m_mutex);
  if (auto recorded = record(Operation::open_with_default_handler, std::string(url)); !recorded) return recorded;
  m_opened.emplace_back(url);
  return {};
}

// When reveals are held, the outcome is dropped and the test later calls the kept callback with a
// status of its choice. If record throws, the callback is never called.
void FakeShell::reveal_file(const std::filesystem::path& file, std::function<void(Status)> done) {
  Status outcome;
  {
    const std::lock_guard lock(m_mutex);
    outcome = record(Operation::reveal_file, file.string());
    if (outcome) revealed.push_back(file);
    if (hold_reveals) {
      held_reveals.push_back(std::move(done));
      return;
    }
  }
  // Called after the lock is released, so the callback can wait for another thread that uses the
  // shell without a deadlock.
  done(std::move(outcome));
}

} // namespace desktop::testing
