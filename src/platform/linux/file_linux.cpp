// Files on Linux. Atomic replacement with POSIX calls: temporary file, fsync, rename, fsync of the folder.
#include "desktop/platform.hpp"

#include <fcntl.h>
#include <unistd.h>

#include <cerrno>
#include <cstring>
#include <string>
#include <utility>

namespace desktop::platform {

namespace {

std::string failure(const std::string& what, const std::filesystem::path& path) {
  return what + " " + path.string() + ": " + std::strerror(errno);
}

class Descriptor {
public:
  explicit Descriptor(int fd) : m_fd(fd) {}
  Descriptor(const Descriptor&) = delete;
  Descriptor& operator=(const Descriptor&) = delete;
  ~Descriptor() {
    if (m_fd >= 0) ::close(m_fd);
  }
  int get() const { return m_fd; }
  // Closing can report a failed write of its own.
  bool close() { return ::close(std::exchange(m_fd, -1)) == 0; }

private:
  int m_fd;
};

std::expected<void, std::string> write_and_sync(const std::filesystem::path& temporary, std::string_view content) {
  Descriptor fd(::open(temporary.c_str(), O_WRONLY | O_CREAT | O_EXCL | O_CLOEXEC, 0600));
  if (fd.get() < 0) return std::unexpected(failure("cannot create", temporary));
  while (!content.empty()) {
    const ssize_t written = ::write(fd.get(), content.data(), content.size());
    if (written < 0 && errno == EINTR) continue;
    if (written <= 0) return std::unexpected(failure("cannot write", temporary));
    content.remove_prefix(static_cast<std::size_t>(written));
  }
  if (::fsync(fd.get()) != 0) return std::unexpected(failure("cannot flush", temporary));
  if (!fd.close()) return std::unexpected(failure("cannot close", temporary));
  return {};
}

} // namespace

std::expected<void, std::string> write_file_atomically(const std::filesystem::path& file, std::string_view content) {
  std::filesystem::path temporary = file;
  temporary += ".tmp-" + std::to_string(::getpid());
  ::unlink(temporary.c_str()); // left over by an earlier process of the same number
  if (auto written = write_and_sync(temporary, content); !written) {
    ::unlink(temporary.c_str());
    return written;
  }
  if (::rename(temporary.c_str(), file.c_str()) != 0) {
    const auto error = failure("cannot replace", file);
    ::unlink(temporary.c_str());
    return std::unexpected(error);
  }
  // The rename itself lasts only once the folder is on the disk too.
  const auto folder = file.has_parent_path() ? file.parent_path() : std::filesystem::path(".");
  Descriptor directory(::open(folder.c_str(), O_RDONLY | O_DIRECTORY | O_CLOEXEC));
  if (directory.get() >= 0) ::fsync(directory.get());
  return {};
}

std::string native_path_text(const std::filesystem::path& path) { return path.native(); }

} // namespace desktop::platform
