// The start-up trace: when debug output is asked for (platform.hpp), the client writes the
// monotonic time of each start-up step to standard output, beside the shell's own debug lines, so
// that one can see where the time goes without a profiler.
#pragma once

#include <string_view>

namespace desktop {

// Writes the step with the monotonic clock's time in microseconds and the milliseconds since the
// process started; each step once, whoever reports it again later. Safe from any thread.
void startup_trace(std::string_view step);

} // namespace desktop
