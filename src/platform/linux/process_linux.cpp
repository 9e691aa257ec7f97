// The process's own start time and the debug-output switch on Linux.
#include "desktop/platform.hpp"

#include <glib.h>
#include <time.h>
#include <unistd.h>

#include <fstream>
#include <iterator>
#include <sstream>
#include <string>

namespace desktop::platform {

bool debug_output_requested() { return !g_log_writer_default_would_drop(G_LOG_LEVEL_DEBUG, "Quorvale"); }

// The kernel's start time of this process is in clock ticks since boot (usually 10 ms apart), in
// field 22 of its process-table entry; the boot-time clock gives the time since boot now.
std::optional<std::chrono::steady_clock::duration> process_age() {
  std::ifstream stat_file("/proc/self/stat");
  const std::string stat((std::istreambuf_iterator<char>(stat_file)), {});
  timespec boot{};
  const long ticks_per_second = sysconf(_SC_CLK_TCK);
  // The name (field 2) may hold blanks and parentheses: the fields after it start after its last ')'.
  const auto after_name = stat.rfind(')');
  if (after_name == std::string::npos || ticks_per_second <= 0 || clock_gettime(CLOCK_BOOTTIME, &boot) != 0)
    return std::nullopt;
  const double uptime_seconds = static_cast<double>(boot.tv_sec) + static_cast<double>(boot.tv_nsec) / 1e9;
  std::istringstream fields(stat.substr(after_name + 1));
  std::string field;
  // After the name: state is field 3 of the line and starttime field 22.
  for (int index = 3; index < 22 && fields >> field; ++index) {}
  long long ticks = 0;
  if (!(fields >> ticks)) return std::nullopt;
  const double age_seconds = uptime_seconds - static_cast<double>(ticks) / static_cast<double>(ticks_per_second);
  if (age_seconds < 0) return std::nullopt;
  return std::chrono::duration_cast<std::chrono::steady_clock::duration>(std::chrono::duration<double>(age_seconds));
}

} // namespace desktop::platform
