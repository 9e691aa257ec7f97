#include "desktop/startup_trace.hpp"

#include <chrono>
#include <cstdio>
#include <cstdlib>
#include <fstream>
#include <mutex>
#include <set>
#include <sstream>
#include <string>

#ifdef __linux__
#include <time.h>
#include <unistd.h>
#endif

namespace desktop {

namespace {

using Clock = std::chrono::steady_clock;

bool trace_enabled() {
  const char* domains = std::getenv("G_MESSAGES_DEBUG");
  if (!domains) return false;
  std::istringstream words(domains);
  std::string word;
  while (std::getline(words, word, ' '))
    if (word == "Quorvale" || word == "all") return true;
  return false;
}

#ifdef __linux__
// The kernel's start time of this process (clock ticks since boot, usually 10 ms apart), on the
// monotonic clock: loading the shared libraries before main() is part of the start-up too.
Clock::time_point process_start(Clock::time_point now) {
  std::ifstream stat_file("/proc/self/stat");
  const std::string stat((std::istreambuf_iterator<char>(stat_file)), {});
  timespec boot{};
  const long ticks_per_second = sysconf(_SC_CLK_TCK);
  const auto after_name = stat.rfind(')');
  if (after_name == std::string::npos || ticks_per_second <= 0 || clock_gettime(CLOCK_BOOTTIME, &boot) != 0)
    return now;
  const double uptime_seconds = static_cast<double>(boot.tv_sec) + static_cast<double>(boot.tv_nsec) / 1e9;
  std::istringstream fields(stat.substr(after_name + 2));
  std::string field;
  // After the name: state is field 3 of the line and starttime field 22.
  for (int index = 3; index < 22 && fields >> field; ++index) {}
  long long ticks = 0;
  if (!(fields >> ticks)) return now;
  const double age_seconds = uptime_seconds - static_cast<double>(ticks) / static_cast<double>(ticks_per_second);
  if (age_seconds < 0) return now;
  return now - std::chrono::duration_cast<Clock::duration>(std::chrono::duration<double>(age_seconds));
}
#else
Clock::time_point process_start(Clock::time_point now) { return now; }
#endif

struct Trace {
  std::mutex mutex;
  std::set<std::string, std::less<>> written;
  Clock::time_point started;
};

} // namespace

void startup_trace(std::string_view step) {
  static const bool enabled = trace_enabled();
  if (!enabled) return;
  const auto now = Clock::now();
  static Trace trace{.mutex = {}, .written = {}, .started = process_start(now)};
  const std::lock_guard lock(trace.mutex);
  if (trace.written.empty()) {
    trace.written.emplace("process start");
    std::printf("Quorvale-DEBUG: startup %lld us (+0.0 ms): process start\n",
                static_cast<long long>(
                    std::chrono::duration_cast<std::chrono::microseconds>(trace.started.time_since_epoch()).count()));
  }
  if (!trace.written.emplace(step).second) return;
  const auto micros = std::chrono::duration_cast<std::chrono::microseconds>(now.time_since_epoch()).count();
  const auto since_start = std::chrono::duration<double, std::milli>(now - trace.started).count();
  std::printf("Quorvale-DEBUG: startup %lld us (+%.1f ms): %.*s\n", static_cast<long long>(micros), since_start,
              static_cast<int>(step.size()), step.data());
  std::fflush(stdout);
}

} // namespace desktop
