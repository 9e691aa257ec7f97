// Operating-system services for the core on Windows.
#include "desktop/platform.hpp"

#include "platform/windows/win_text.hpp"

#include <windows.h>
#include <bcrypt.h>
#include <winternl.h>

#include <limits>

namespace desktop::platform {

std::expected<void, std::string> random_bytes(std::span<std::uint8_t> out) {
  // Fills the span piece by piece, as BCryptGenRandom takes its length as a ULONG. An empty span
  // succeeds without a call. After a failure the front of the span may already be filled, so
  // callers must go by the result.
  std::size_t filled = 0;
  while (filled < out.size()) {
    const auto chunk = static_cast<ULONG>(std::min<std::size_t>(out.size() - filled, std::numeric_limits<ULONG>::max()));
    // The system-preferred generator needs a null algorithm handle, so there is no provider to
    // open or close.
    const NTSTATUS status = BCryptGenRandom(nullptr, out.data() + filled, chunk, BCRYPT_USE_SYSTEM_PREFERRED_RNG);
    // Negative NTSTATUS values are errors; they are translated to Win32 codes, which
    // system_error_text can look up.
    if (status < 0) return std::unexpected(system_error_text(RtlNtStatusToDosError(status)));
    filled += chunk;
  }
  return {};
}

std::array<std::uint8_t, 32> sha256(std::string_view data) {
  std::array<std::uint8_t, 32> digest{};
  // The primitive provider's SHA-256 does not fail on any Windows the client runs on; should it,
  // the all-zero digest names no script.
  BCRYPT_ALG_HANDLE algorithm = nullptr;
  if (BCryptOpenAlgorithmProvider(&algorithm, BCRYPT_SHA256_ALGORITHM, nullptr, 0) < 0) return digest;
  const NTSTATUS hashed =
      BCryptHash(algorithm, nullptr, 0, reinterpret_cast<PUCHAR>(const_cast<char*>(data.data())),
                 static_cast<ULONG>(data.size()), digest.data(), static_cast<ULONG>(digest.size()));
  BCryptCloseAlgorithmProvider(algorithm, 0);
  // Makes a failed hash return the same value as a provider that could not be opened.
  if (hashed < 0) digest.fill(0);
  return digest;
}

std::optional<std::filesystem::path> executable_path() {
  std::wstring buffer(MAX_PATH, L'\0');
  while (true) {
    const DWORD length = GetModuleFileNameW(nullptr, buffer.data(), static_cast<DWORD>(buffer.size()));
    if (length == 0) return std::nullopt;
    // A path that does not fit returns the full buffer size, so only a smaller length means a
    // complete path. The buffer grows from 260 to 520, then 1040 characters, and so on.
    if (length < buffer.size()) {
      buffer.resize(length);
      return std::filesystem::path(buffer);
    }
    buffer.resize(buffer.size() * 2); // cut short: the path is longer than the buffer
  }
}

namespace {

// Borrows both pointers from run_on_thread_with_stack, whose wait keeps them valid while the
// thread runs.
struct ThreadWork {
  const char* name;
  const std::function<void()>* work;
};

// Looked up at run time: Windows only has thread names since Windows 10 1607.
void set_thread_name(const char* name) {
  using SetDescription = HRESULT(WINAPI*)(HANDLE, PCWSTR);
  const auto set = reinterpret_cast<SetDescription>(
      reinterpret_cast<void*>(GetProcAddress(GetModuleHandleW(L"kernel32.dll"), "SetThreadDescription")));
  // Where the function is missing, the thread simply stays unnamed and the work still runs.
  if (set != nullptr) set(GetCurrentThread(), widen(name).c_str());
}

// Nothing here catches exceptions, so the work must not let one escape.
DWORD WINAPI thread_main(void* argument) {
  const auto* job = static_cast<ThreadWork*>(argument);
  set_thread_name(job->name);
  (*job->work)();
  return 0;
}

} // namespace

std::expected<void, std::string> run_on_thread_with_stack(const char* name, std::size_t stack_size,
                                                          const std::function<void()>& work) {
  ThreadWork argument{name, &work};
  // With the reservation flag, stack_size is the address space reserved for the stack; without it,
  // it would be the amount committed at the start.
  HANDLE thread = CreateThread(nullptr, stack_size, thread_main, &argument, STACK_SIZE_PARAM_IS_A_RESERVATION, nullptr);
  if (thread == nullptr) return std::unexpected(system_error_text(GetLastError()));
  // The wait makes the call synchronous: `argument` lives on this stack frame and must outlast the
  // thread.
  WaitForSingleObject(thread, INFINITE);
  CloseHandle(thread);
  return {};
}

} // namespace desktop::platform
