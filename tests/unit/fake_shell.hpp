// An in-memory window shell for unit tests: records every operation, can be told to fail or
// throw on a given operation, and serialises operations as one UI thread would.
#pragma once

#include "desktop/shell.hpp"

#include <map>
#include <mutex>
#include <string>
#include <utility>
#include <vector>

namespace desktop::testing {

class FakeShell : public Shell {
public:
  struct Window {
    WindowDescription description;
    bool visible = false;
    bool focused = false;
    std::string address;
    Position position;
  };

  // The operations a test can make fail, each named as the Shell call it stands for.
  enum class Operation {
    build_window,
    show,
    hide,
    focus,
    navigate,
    request_close,
    client_position,
    client_size,
    outer_size,
    move,
    evaluate_script,
    downloads_folder,
    open_with_default_handler,
    reveal_file,
  };
  // One call of an operation: what it is asked about is a window's label, an address or a file
  // (nothing for downloads_folder). Logged as log() shows it: "build main", "open https://...".
  struct Call {
    // A constructor, not an aggregate: mingw-w64's GCC 12 warns of the string as uninitialised where
    // a table of cases copies braced calls.
    Call(Operation operation, std::string subject) : operation(operation), subject(std::move(subject)) {}
    Operation operation;
    std::string subject;
    std::string logged() const;
    bool operator==(const Call&) const = default;
  };

  // The call answers the failure's text instead of doing its work.
  void fail(Call call, std::string error);
  // The call throws, as a worker that ends abnormally would.
  void throw_on(Call call) { m_throws.push_back(std::move(call)); }
  // Decides close requests (the core's close policy in tests that need it).
  std::function<CloseDecision(std::string_view)> close_handler;
  // Called with each logged operation as it starts, on the calling thread, inside the shell's lock:
  // lets a test look at shared state at the moment a window operation is asked for.
  std::function<void(const std::string& operation)> on_operation;

  std::vector<std::string> log() const;
  void clear_log();
  const Window* window(std::string_view label) const;
  Window* window(std::string_view label);
  std::vector<std::string> opened() const;
  std::optional<int> exit_status() const;
  // Adds a window without going through build_window (as the shell does at startup).
  void add_window(WindowDescription description, bool visible);

  Status build_window(WindowDescription description) override;
  bool window_exists(std::string_view label) override;
  Status show(std::string_view label) override;
  Status hide(std::string_view label) override;
  Status focus(std::string_view label) override;
  Status navigate(std::string_view label, std::string_view url) override;
  Status request_close(std::string_view label) override;
  std::expected<Position, std::string> client_position(std::string_view label) override;
  std::expected<Size, std::string> client_size(std::string_view label) override;
  std::expected<Size, std::string> outer_size(std::string_view label) override;
  Status move(std::string_view label, Position outer_top_left) override;
  Status evaluate_script(std::string_view label, std::string_view script) override;
  void request_exit(int status) override;
  void run_after(std::chrono::milliseconds delay, std::function<void()> work) override;
  std::expected<std::filesystem::path, std::string> downloads_folder() override;
  Status open_with_default_handler(std::string_view url) override;
  void reveal_file(const std::filesystem::path& file, std::function<void(Status)> done) override;

  std::filesystem::path downloads = "/nonexistent-downloads";
  std::vector<std::string> scripts; // evaluated scripts, "label: script"
  std::vector<std::filesystem::path> revealed; // files shown by reveal_file
  // When set, reveal_file keeps its `done` here instead of answering, as a file manager that hangs.
  bool hold_reveals = false;
  std::vector<std::function<void(Status)>> held_reveals;
  // The work given to run_after, with its delay, in the order given; a test runs it when it likes.
  struct Timer {
    std::chrono::milliseconds delay;
    std::function<void()> work;
  };
  std::vector<Timer> timers;

private:
  Status record(Operation operation, std::string subject);
  Status on_window(Operation operation, std::string_view label, const std::function<void(Window&)>& change);

  mutable std::recursive_mutex m_mutex; // the one "UI thread"
  std::map<std::string, Window, std::less<>> m_windows;
  std::vector<std::string> m_log;
  std::vector<std::string> m_opened;
  std::vector<std::pair<Call, std::string>> m_failures;
  std::vector<Call> m_throws;
  std::optional<int> m_exit_status;
};

} // namespace desktop::testing
