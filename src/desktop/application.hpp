// The application object: the shell, the shared state, the update check's finder and the stored
// language, reachable from every command, window handler and background task.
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

// Reads the stored language afresh on every call (never cached: the file may change while the
// client runs). The client's source is `stored_language` (language.hpp); tests give their own.
using LanguageSource = std::function<std::optional<std::string>()>;

class Application {
public:
  Application(Shell& shell, NewerVersionFinder find_newer_version, LanguageSource stored_language)
      : m_shell(shell), m_find_newer_version(std::move(find_newer_version)),
        m_stored_language(std::move(stored_language)) {}
  Application(const Application&) = delete;
  Application& operator=(const Application&) = delete;

  Shell& shell() const { return m_shell; }
  SharedState& state() { return m_state; }
  // What the once-per-run update check asks.
  const NewerVersionFinder& newer_version_finder() const { return m_find_newer_version; }
  // The stored language as it is now.
  std::optional<std::string> stored_language() const { return m_stored_language(); }

private:
  Shell& m_shell;
  SharedState m_state;
  NewerVersionFinder m_find_newer_version;
  LanguageSource m_stored_language;
};

} // namespace desktop
