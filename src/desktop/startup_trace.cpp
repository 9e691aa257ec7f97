/*
 * Prints each distinct start-up step once, with its distance from the process's start. The first
 * call with debug output on fixes that start and prints a line for it ahead of its own step; with
 * debug output off, calls return at once.
 */
#include "desktop/startup_trace.hpp"

#include "desktop/platform.hpp"

#include <chrono>
#include <cstdio>
#include <mutex>
#include <set>
#include <string>

namespace desktop {

namespace {

using Clock = std::chrono::steady_clock;

// The process's start on the monotonic clock: loading the shared libraries before main() is part
// of the start-up too.
Clock::time_point process_start(Clock::time_point now) {
  // When the age cannot be read, offsets count from the first traced step instead.
  const auto age = platform::process_age();
  return age ? now - *age : now;
}

struct Trace {
  std::mutex mutex;
  std::set<std::string, std::less<>> written;
  Clock::time_point started;
};

} // namespace

void startup_trace(std::string_view step) {
  static const bool enabled = platform::debug_output_requested();
  if (!enabled) return;
  // Read before the lock is taken, so waiting for another thread's line does not count towards
  // this step.
  const auto now = Clock::now();
  // Initialised by the first caller alone; later calls ignore their own `now` here and share one
  // start.
  static Trace trace{.mutex = {}, .written = {}, .started = process_start(now)};
  const std::lock_guard lock(trace.mutex);
  if (trace.written.empty()) {
    trace.written.emplace("process start");
    std::printf("Quorvale-DEBUG: startup %lld us (+0.0 ms): process start\n",
                static_cast<long long>(
                    std::chrono::duration_cast<std::chrono::microseconds>(trace.started.time_since_epoch()).count()));
  }
  // The set also holds "process start", so a step reported under that name prints no second line.
  if (!trace.written.emplace(step).second) return;
  const auto micros = std::chrono::duration_cast<std::chrono::microseconds>(now.time_since_epoch()).count();
  const auto since_start = std::chrono::duration<double, std::milli>(now - trace.started).count();
  // A string_view need not end in a null character, hence the explicit length.
  std::printf("Quorvale-DEBUG: startup %lld us (+%.1f ms): %.*s\n", static_cast<long long>(micros), since_start,
              static_cast<int>(step.size()), step.data());
  std::fflush(stdout);
}

} // namespace desktop
