// Shared fixtures of the unit tests: an application over the fake shell with a language file of its
// own, and a recorder for command replies that other threads may send.
#pragma once

#include "desktop/application.hpp"
#include "desktop/bridge.hpp"
#include "desktop/config.hpp"
#include "desktop/language.hpp"
#include "desktop/platform.hpp"
#include "fake_shell.hpp"

#include <unistd.h>

#include <atomic>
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

// A language file in a folder of the test's own, read as the client reads the one beside its
// executable: afresh on every use. The folder exists only while a file was written.
class LanguageFile {
public:
  LanguageFile() {
    static std::atomic<unsigned> counter{0};
    m_folder = std::filesystem::temp_directory_path() /
               ("quorvale-language-" + std::to_string(::getpid()) + "-" + std::to_string(++counter));
  }
  ~LanguageFile() { remove(); }
  LanguageFile(const LanguageFile&) = delete;
  LanguageFile& operator=(const LanguageFile&) = delete;

  void write(std::string_view content) const {
    std::filesystem::create_directories(m_folder);
    std::ofstream out(m_folder / language_file_name, std::ios::binary | std::ios::trunc);
    out.write(content.data(), static_cast<std::streamsize>(content.size()));
  }
  void remove() const {
    std::error_code error;
    std::filesystem::remove_all(m_folder, error);
  }
  LanguageSource source() const {
    return [folder = m_folder] { return stored_language_in(folder); };
  }

private:
  std::filesystem::path m_folder;
};

// The application as `run` builds it, with empty shared state, over an in-memory shell. Its update
// check asks `newer_version`, which finds nothing unless a test says otherwise: no test reaches
// the download site. No language is stored until a test writes `language`.
struct TestApp {
  FakeShell shell;
  std::function<std::optional<std::string>()> newer_version = [] { return std::optional<std::string>(); };
  LanguageFile language;
  Application app{shell, [this] { return newer_version(); }, language.source()};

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

} // namespace desktop::testing
