// The process's own start time and the debug-output switch on Windows.
#include "desktop/platform.hpp"

#include "platform/windows/win_text.hpp"

#include <windows.h>

#include <string>

namespace desktop::platform {

namespace {

std::uint64_t hundred_nanoseconds(const FILETIME& time) {
  return (static_cast<std::uint64_t>(time.dwHighDateTime) << 32) | time.dwLowDateTime;
}

} // namespace

// The same switch as on Linux: the variable names the log domain or "all", words apart by blanks.
bool debug_output_requested() {
  const DWORD size = GetEnvironmentVariableW(L"G_MESSAGES_DEBUG", nullptr, 0);
  if (size == 0) return false;
  std::wstring value(size, L'\0');
  const DWORD length = GetEnvironmentVariableW(L"G_MESSAGES_DEBUG", value.data(), size);
  if (length == 0 || length >= size) return false;
  value.resize(length);
  const std::string domains = narrow(value);
  std::size_t start = 0;
  while (start <= domains.size()) {
    const auto end = domains.find(' ', start);
    const std::string_view word = std::string_view(domains).substr(start, end - start);
    if (word == "Quorvale" || word == "all") return true;
    if (end == std::string::npos) break;
    start = end + 1;
  }
  return false;
}

std::optional<std::chrono::steady_clock::duration> process_age() {
  FILETIME created{}, exited{}, kernel{}, user{}, now{};
  if (!GetProcessTimes(GetCurrentProcess(), &created, &exited, &kernel, &user)) return std::nullopt;
  GetSystemTimeAsFileTime(&now);
  const auto start = hundred_nanoseconds(created);
  const auto current = hundred_nanoseconds(now);
  if (current < start) return std::nullopt;
  return std::chrono::duration_cast<std::chrono::steady_clock::duration>(
      std::chrono::duration<std::uint64_t, std::ratio<1, 10'000'000>>(current - start));
}

} // namespace desktop::platform
