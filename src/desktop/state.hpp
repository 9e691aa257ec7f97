// Shared application state: created once at startup, owned by the application, looked up by type.
#pragma once

#include <atomic>
#include <chrono>
#include <cstdint>
#include <deque>
#include <exception>
#include <expected>
#include <filesystem>
#include <functional>
#include <map>
#include <memory>
#include <mutex>
#include <optional>
#include <set>
#include <string>
#include <typeindex>
#include <unordered_map>
#include <utility>

#include "desktop/downloads/event.hpp"

namespace desktop {

inline constexpr std::string_view poisoned_lock_error = "poisoned lock: another task failed inside";

// A mutual-exclusion lock that remembers when a holder ended abnormally (an exception unwound
// through its guard). From then on every attempt to take it fails.
template <class T> class PoisonableMutex {
public:
  class Guard {
  public:
    Guard(PoisonableMutex& owner) : m_owner(&owner), m_lock(owner.m_mutex), m_exceptions(std::uncaught_exceptions()) {}
    Guard(Guard&& other) noexcept
        : m_owner(std::exchange(other.m_owner, nullptr)), m_lock(std::move(other.m_lock)),
          m_exceptions(other.m_exceptions) {}
    ~Guard() {
      if (m_owner && std::uncaught_exceptions() > m_exceptions) m_owner->m_poisoned = true;
    }
    T& operator*() { return m_owner->m_value; }
    T* operator->() { return &m_owner->m_value; }

  private:
    PoisonableMutex* m_owner;
    std::unique_lock<std::mutex> m_lock;
    int m_exceptions;
  };

  PoisonableMutex() = default;
  explicit PoisonableMutex(T value) : m_value(std::move(value)) {}

  std::expected<Guard, std::string> lock() {
    Guard guard(*this);
    if (m_poisoned) return std::unexpected(std::string(poisoned_lock_error));
    return guard;
  }

private:
  std::mutex m_mutex;
  bool m_poisoned = false;
  T m_value{};
};

struct RevealEntry {
  std::filesystem::path path;
  std::chrono::steady_clock::time_point expires_at;
};

// The download notifications' registry; always used through its lock (`DownloadsState`).
struct Downloads {
  std::deque<StatusEvent> queued_events;
  std::map<std::string, RevealEntry> reveal_entries;
  std::uint64_t token_counter = 0;
  bool window_ready = false;
  // Destinations handed to downloads that have not ended: taken, although nothing may exist there yet.
  std::set<std::filesystem::path> in_flight;
  // The monotonic clock of the reveal tokens (a fake one in tests).
  std::function<std::chrono::steady_clock::time_point()> now = [] { return std::chrono::steady_clock::now(); };
};
using DownloadsState = PoisonableMutex<Downloads>;

struct UpdateState {
  std::mutex mutex;
  std::optional<std::string> available_version; // guarded by `mutex`
  std::atomic<bool> check_started{false};
};

// Serialises `connect`; guards no data.
struct ConnectGate {};
using ConnectLock = PoisonableMutex<ConnectGate>;

// Typed registry: each type is registered once and found by its type.
class StateRegistry {
public:
  template <class T> bool manage(std::shared_ptr<T> value) {
    return m_values.emplace(std::type_index(typeid(T)), std::move(value)).second;
  }
  template <class T> T* try_get() const {
    const auto it = m_values.find(std::type_index(typeid(T)));
    return it == m_values.end() ? nullptr : static_cast<T*>(it->second.get());
  }
  template <class T> T& get() const { return *try_get<T>(); }

private:
  std::unordered_map<std::type_index, std::shared_ptr<void>> m_values;
};

} // namespace desktop
