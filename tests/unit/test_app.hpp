// Shared fixtures of the unit tests: an application over the fake shell, a recorder for command
// replies that other threads may send, and the language file beside the test executable.
#pragma once

#include "desktop/application.hpp"
#include "desktop/bridge.hpp"
#include "desktop/config.hpp"
#include "desktop/language.hpp"
#include "desktop/platform.hpp"
#include "fake_shell.hpp"

#include <chrono>
#include <condition_variable>
#include <filesystem>
#include <functional>
#include <fstream>
#include <memory>
#include <mutex>
#include <optional>
#include <string>
#include <string_view>
#include <system_error>
#include <vector>

namespace desktop::testing {

// The application as `run` builds it, with empty shared state, over an in-memory shell. Its update
// check asks `newer_version`, which finds nothing unless a test says otherwise: no test reaches
// the download site.
struct TestApp {
  FakeShell shell;
  std::function<std::optional<std::string>()> newer_version = [] { return std::optional<std::string>(); };
  Application app{shell, make_shared_state(), [this] { return newer_version(); }};

  // A window that exists without having been built by the code under test.
  void add(std::string_view label, bool visible = false) {
    if (label == labels::launcher) {
      shell.add_window(launcher_window(), visible);
      return;
    }
    WindowDescription description;
    description.label = std::string(label);
    shell.add_window(std::move(description), visible);
  }
};

struct RecordedReply {
  bool ok = false;
  std::string json;
  std::vector<std::string> shell_log; // the shell's log at the moment the reply was sent
};

// Collects the replies of commands; safe to hand to commands that reply from a worker thread, even
// one that outlives the test (the state is shared with every Reply made here).
class ReplyRecorder {
public:
  explicit ReplyRecorder(FakeShell* shell = nullptr) : m_state(std::make_shared<State>()), m_shell(shell) {}

  Reply reply() const {
    return Reply{[state = m_state, shell = m_shell](bool ok, std::string json) {
      RecordedReply recorded{ok, std::move(json), shell ? shell->log() : std::vector<std::string>{}};
      const std::lock_guard lock(state->mutex);
      state->replies.push_back(std::move(recorded));
      state->arrived.notify_all();
    }};
  }

  // Waits until `count` replies have arrived. The limit only keeps a broken build from hanging.
  bool wait_for(std::size_t count = 1) const {
    std::unique_lock lock(m_state->mutex);
    return m_state->arrived.wait_for(lock, std::chrono::seconds(30),
                                     [&] { return m_state->replies.size() >= count; });
  }

  std::vector<RecordedReply> replies() const {
    const std::lock_guard lock(m_state->mutex);
    return m_state->replies;
  }

  // The first reply, after waiting for it; nothing when none came.
  std::optional<RecordedReply> first() const {
    if (!wait_for(1)) return std::nullopt;
    return replies().front();
  }

private:
  struct State {
    std::mutex mutex;
    std::condition_variable arrived;
    std::vector<RecordedReply> replies;
  };
  std::shared_ptr<State> m_state;
  FakeShell* m_shell;
};

// Writes "desktop-language.txt" beside the running test executable for the life of the object and
// removes it afterwards. `written()` is false when the folder cannot be written (the test then skips).
class LanguageFileBesideExecutable {
public:
  explicit LanguageFileBesideExecutable(std::string_view content) {
    const auto executable = platform::executable_path();
    if (!executable || !executable->has_parent_path()) return;
    const auto path = executable->parent_path() / language_file_name;
    std::error_code error;
    if (std::filesystem::exists(path, error)) return; // not ours: leave it alone
    std::ofstream out(path, std::ios::binary);
    if (!out) return;
    out.write(content.data(), static_cast<std::streamsize>(content.size()));
    out.close();
    if (!out) {
      std::filesystem::remove(path, error);
      return;
    }
    m_path = path;
  }
  ~LanguageFileBesideExecutable() {
    std::error_code error;
    if (m_path) std::filesystem::remove(*m_path, error);
  }
  LanguageFileBesideExecutable(const LanguageFileBesideExecutable&) = delete;
  LanguageFileBesideExecutable& operator=(const LanguageFileBesideExecutable&) = delete;

  bool written() const { return m_path.has_value(); }

private:
  std::optional<std::filesystem::path> m_path;
};

} // namespace desktop::testing
