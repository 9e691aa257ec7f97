// The application's shared state: one plain struct, created empty at startup and owned by the
// application until the process ends.
//
// Threads: the UI thread runs the event loop, every window hook and every command but `connect`;
// each `connect` runs its window work on a worker thread of its own; the update check runs on a
// thread of its own. Each field below names the threads that touch it and what guards it. Whoever
// takes a lock holds it for the whole operation and waits for nothing that needs the UI thread.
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
#include <mutex>
#include <optional>
#include <set>
#include <string>
#include <string_view>
#include <utility>

#include "desktop/config.hpp"
#include "desktop/downloads/event.hpp"
#include "desktop/local_pages.hpp"
#include "desktop/retry.hpp"

namespace desktop {

inline constexpr std::string_view poisoned_lock_error = "poisoned lock: another task failed inside";

// A value behind a mutual-exclusion lock. A holder that ends abnormally (an exception unwinds
// through its guard) may leave the value half changed, so the lock is poisoned: from then on
// every attempt to take it fails with `poisoned_lock_error`, and the caller answers that.
template <class T> class Locked {
public:
  class Guard {
  public:
    explicit Guard(Locked& owner) : m_owner(&owner), m_lock(owner.m_mutex), m_exceptions(std::uncaught_exceptions()) {}
    Guard(Guard&& other) noexcept
        : m_owner(std::exchange(other.m_owner, nullptr)), m_lock(std::move(other.m_lock)),
          m_exceptions(other.m_exceptions) {}
    Guard& operator=(Guard&&) = delete;
    ~Guard() {
      if (m_owner && std::uncaught_exceptions() > m_exceptions) m_owner->m_poisoned = true;
    }
    T& operator*() { return m_owner->m_value; }
    T* operator->() { return &m_owner->m_value; }

  private:
    Locked* m_owner;
    std::unique_lock<std::mutex> m_lock;
    int m_exceptions;
  };

  Locked() = default;
  Locked(const Locked&) = delete;
  Locked& operator=(const Locked&) = delete;

  std::expected<Guard, std::string> lock() {
    Guard guard(*this);
    if (m_poisoned) return std::unexpected(std::string(poisoned_lock_error));
    return guard;
  }

private:
  std::mutex m_mutex;
  bool m_poisoned = false; // read and written only by the lock's holder
  T m_value{};
};

struct RevealEntry {
  std::filesystem::path path;
  std::chrono::steady_clock::time_point expires_at;
};

// The downloads registry.
struct Downloads {
  std::deque<StatusEvent> queued_events;
  std::map<std::string, RevealEntry> reveal_entries;
  std::uint64_t token_counter = 0;
  // Set by `downloads_ready`; cleared when the window is made, or let go (local_pages.hpp).
  bool window_ready = false;
  // Destinations handed to downloads that have not ended: taken, although nothing may exist there yet.
  std::set<std::filesystem::path> in_flight;
  // The monotonic clock of the reveal tokens (a fake one in tests).
  std::function<std::chrono::steady_clock::time_point()> now = [] { return std::chrono::steady_clock::now(); };
};

struct UpdateState {
  // Written by the update check's thread, read by `update_info` on the UI thread.
  Locked<std::optional<std::string>> available_version;
  // Set once by the UI thread when the first service page has loaded (a single atomic exchange).
  std::atomic<bool> check_started{false};
};

// Serialises `connect`; guards no data.
struct ConnectGate {};

struct SharedState {
  // UI thread only (the download hooks, `downloads_ready`, `reveal_download`, deliveries into the
  // downloads page); behind its lock all the same, held for each whole operation.
  Locked<Downloads> downloads;
  // See its fields.
  UpdateState update;
  // Taken by each `connect` worker for the whole of its window work.
  Locked<ConnectGate> connect;
  // The service window's own attempts to reach the service again: UI thread only (the window's
  // hooks, the shell's system events and its timers), so without a lock.
  WindowRetry service_retry{std::string(labels::main), [] { return std::chrono::steady_clock::now(); },
                            random_fraction};
  // When the local pages' web views are let go and made again: UI thread only, without a lock.
  LocalPages local_pages;
  // The start page shows a failure (a connect that failed, or a window it opened that failed
  // afterwards) until a later connect succeeds or the user closes it: a finished service page must
  // not hide it meanwhile. Set and cleared by the connect workers and the UI thread.
  std::atomic<bool> start_page_failure{false};
  // The connects that have not answered yet: a window that fails meanwhile is shown failed on the
  // start page only after the answer, which would otherwise hide the start page or overwrite its text.
  std::atomic<int> connects_running{0};
};

} // namespace desktop
