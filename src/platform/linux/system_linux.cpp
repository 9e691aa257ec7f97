// Operating-system services for the core on Linux.
#include "desktop/platform.hpp"

#include <glib.h>
#include <pthread.h>
#include <sys/random.h>

#include <cerrno>
#include <cstring>
#include <system_error>

namespace desktop::platform {

std::expected<void, std::string> random_bytes(std::span<std::uint8_t> out) {
  std::size_t filled = 0;
  // getrandom may deliver fewer bytes than asked for or be interrupted by a signal, so each pass
  // asks only for the rest. An empty span succeeds without a call.
  while (filled < out.size()) {
    const ssize_t got = getrandom(out.data() + filled, out.size() - filled, 0);
    if (got < 0) {
      if (errno == EINTR) continue;
      return std::unexpected(std::system_category().message(errno));
    }
    filled += static_cast<std::size_t>(got);
  }
  return {};
}

std::array<std::uint8_t, 32> sha256(std::string_view data) {
  std::array<std::uint8_t, 32> digest{};
  GChecksum* checksum = g_checksum_new(G_CHECKSUM_SHA256);
  g_checksum_update(checksum, reinterpret_cast<const guchar*>(data.data()), static_cast<gssize>(data.size()));
  // Carries the buffer's size in, 32 bytes, exactly what SHA-256 fills, and the written size out.
  gsize length = digest.size();
  g_checksum_get_digest(checksum, digest.data(), &length);
  g_checksum_free(checksum);
  return digest;
}

std::optional<std::filesystem::path> executable_path() {
  std::error_code error;
  auto path = std::filesystem::read_symlink("/proc/self/exe", error);
  if (error) return std::nullopt;
  return path;
}

namespace {

// Borrows both pointers. The one instance lives on the stack of run_on_thread_with_stack, which
// stays there until the thread has ended.
struct ThreadWork {
  const char* name;
  const std::function<void()>* work;
};

void* thread_main(void* argument) {
  const auto* job = static_cast<ThreadWork*>(argument);
  // Thread names are limited to 15 bytes on Linux.
  pthread_setname_np(pthread_self(), std::string(job->name).substr(0, 15).c_str());
  (*job->work)();
  return nullptr;
}

} // namespace

std::expected<void, std::string> run_on_thread_with_stack(const char* name, std::size_t stack_size,
                                                          const std::function<void()>& work) {
  pthread_attr_t attributes;
  pthread_attr_init(&attributes);
  // The pthread calls return their error number instead of setting errno, hence the variable. A
  // refused stack size skips the creation and is reported below.
  int error = pthread_attr_setstacksize(&attributes, stack_size);
  ThreadWork argument{name, &work};
  pthread_t thread{};
  if (error == 0) error = pthread_create(&thread, &attributes, thread_main, &argument);
  pthread_attr_destroy(&attributes);
  if (error != 0) return std::unexpected(std::system_category().message(error));
  // Blocks the caller until work has returned; without it the new thread could read argument, name
  // and work after they are gone.
  pthread_join(thread, nullptr);
  return {};
}

// Only joins the path: the folder is neither created nor checked here.
std::expected<std::filesystem::path, std::string> profile_folder(std::string_view app_id) {
  return std::filesystem::path(g_get_user_data_dir()) / std::string(app_id);
}

} // namespace desktop::platform
