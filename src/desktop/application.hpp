// The application object: the shell, the shared state and the per-run bridge key, reachable from
// every command, window handler and background task.
#pragma once

#include "desktop/state.hpp"
#include "shell/shell.hpp"

#include <array>
#include <cstdint>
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

class Application {
public:
  Application(Shell& shell, std::shared_ptr<StateRegistry> state) : m_shell(shell), m_state(std::move(state)) {}

  Shell& shell() const { return m_shell; }
  template <class T> T& state() const { return m_state->get<T>(); }

private:
  Shell& m_shell;
  std::shared_ptr<StateRegistry> m_state;
};

// Registers the three pieces of shared state, each empty.
std::shared_ptr<StateRegistry> make_shared_state();

} // namespace desktop
