// The application object: the shell, the shared state and the per-run bridge key, reachable from
// every command, window handler and background task.
#pragma once

#include "desktop/state.hpp"
#include "desktop/shell.hpp"

#include <array>
#include <cstdint>
#include <functional>
#include <optional>
#include <string>

namespace desktop {

// The per-run call key: 16 bytes from the operating system's generator, as 32 hex digits.
class CallKey {
public:
  static std::expected<CallKey, std::string> generate();
  explicit CallKey(std::string text) : m_text(std::move(text)) {}
  const std::string& text() const { return m_text; }
  // Constant-time comparison, so that timing tells nothing about the key.
  bool matches(std::string_view candidate) const;

private:
  std::string m_text;
};

// Finds the newer version listed on the download page, or nothing (failures included).
using NewerVersionFinder = std::function<std::optional<std::string>()>;

class Application {
public:
  Application(Shell& shell, std::shared_ptr<StateRegistry> state, NewerVersionFinder find_newer_version)
      : m_shell(shell), m_state(std::move(state)), m_find_newer_version(std::move(find_newer_version)) {}

  Shell& shell() const { return m_shell; }
  template <class T> T& state() const { return m_state->get<T>(); }
  // What the once-per-run update check asks.
  const NewerVersionFinder& newer_version_finder() const { return m_find_newer_version; }

private:
  Shell& m_shell;
  std::shared_ptr<StateRegistry> m_state;
  NewerVersionFinder m_find_newer_version;
};

// Registers the three pieces of shared state, each empty.
std::shared_ptr<StateRegistry> make_shared_state();

} // namespace desktop
