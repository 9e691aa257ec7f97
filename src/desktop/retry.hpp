// The service window comes back by itself: while it shows the shell's error page for a service that
// could not be reached, it tries the service again, at once when the network comes back or the
// machine wakes up, and otherwise after growing waits. A backend only reports what happened (the
// error page shown and why, loads, the system's network and resume events); when to try again is
// decided here, once for both platforms.
#pragma once

#include "desktop/shell.hpp"

#include <array>
#include <chrono>
#include <cstdint>
#include <functional>
#include <optional>
#include <string>
#include <string_view>

namespace desktop {

// The waits before each automatic attempt after a failure: short at first, as the network often
// returns within seconds, then at most a minute apart, so that a client left in the background finds
// the service soon after it is back without calling it every few seconds for hours.
inline constexpr std::array<std::chrono::seconds, 5> retry_waits{std::chrono::seconds{5}, std::chrono::seconds{10},
                                                                 std::chrono::seconds{20}, std::chrono::seconds{40},
                                                                 std::chrono::seconds{60}};
// Waits are shortened by up to this share, at random, so that the clients the same outage cut off do
// not all call the service at the same moments when it comes back.
inline constexpr double retry_spread = 0.2;
// The network and the machine's wake-up are reported in bursts (every route and link that changes):
// attempts they cause keep at least this far apart.
inline constexpr std::chrono::seconds retry_min_gap{2};

// A fraction in [0, 1) from a generator seeded once per thread by the system: the spread of the waits.
double random_fraction();

// The schedule of one window: when its next attempt is due. Pure: the caller gives the time.
class RetrySchedule {
public:
  using Clock = std::chrono::steady_clock;

  // `spread` draws a fraction in [0, 1) for each wait (0: the full wait).
  explicit RetrySchedule(std::function<double()> spread = {}) : m_spread(std::move(spread)) {}

  // The error page is shown for `cause`. Answers when the next attempt is due: only for a service
  // that could not be reached; the first wait after a success, a manual attempt or a system event is
  // the shortest, each later one longer.
  std::optional<Clock::time_point> error_page_shown(ErrorPageCause cause, Clock::time_point now);
  // A load of the service began: `own` when the schedule asked for it; otherwise the user's (the
  // error page's "Try again", the start page's button), after which waits start short again.
  void attempt_started(Clock::time_point now, bool own);
  // A page of the service has loaded: nothing is due, and the next failure starts with the shortest wait.
  void service_loaded();
  // The network has come back or the machine has woken up: an attempt is due at once (at most one
  // per retry_min_gap), and waits start short again. Answers the new due time, or nothing when no
  // attempt is waiting (the service page shows, an attempt is under way, or the page is not retried).
  std::optional<Clock::time_point> system_event(Clock::time_point now);
  // Whether the attempt that is waiting is due at `now`.
  bool due(Clock::time_point now) const { return m_due && now >= *m_due; }
  std::optional<Clock::time_point> next_attempt() const { return m_due; }

private:
  std::function<double()> m_spread;
  std::optional<Clock::time_point> m_due;          // set while an attempt waits
  std::optional<Clock::time_point> m_last_attempt; // start of the latest load of the service
  std::size_t m_failures = 0;                      // attempts that failed since the last reset
};

// The schedule applied to one window: arms the shell's timer and loads the service when an attempt
// is due. UI thread only (the window's hooks, the shell's system events and timers all run there).
class WindowRetry {
public:
  WindowRetry(std::string label, std::function<RetrySchedule::Clock::time_point()> now,
              std::function<double()> spread = {})
      : m_label(std::move(label)), m_now(std::move(now)), m_schedule(std::move(spread)) {}

  // The window shows the error page; answers the wait the page announces.
  std::optional<std::chrono::seconds> error_page_shown(Shell& shell, const ErrorPage& page);
  // The window reported a load of `address` starting or finishing.
  void page_load(LoadEvent event, std::string_view address);
  void system_event(Shell& shell, SystemEvent event);

  const RetrySchedule& schedule() const { return m_schedule; }

private:
  void arm(Shell& shell);
  void timer_fired(Shell& shell, std::uint64_t generation);

  std::string m_label;
  std::function<RetrySchedule::Clock::time_point()> m_now;
  RetrySchedule m_schedule;
  std::string m_address;          // what the attempts load: the error page's "Try again"
  std::uint64_t m_generation = 0; // of the timer armed last; older timers find nothing to do
  bool m_own_load = false;        // the load that starts next is the schedule's own attempt
};

} // namespace desktop
