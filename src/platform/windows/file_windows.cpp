// Files on Windows. Atomic replacement: temporary file beside the target, flushed to the disk, then
// moved over the target with write-through, so the move itself is on the disk when it returns.
#include "desktop/platform.hpp"
#include "platform/windows/win_text.hpp"

#include <windows.h>

#include <limits>
#include <string>

namespace desktop::platform {

namespace {

// The error code comes in as a value read by the caller, so the conversions here have no last
// error to preserve.
std::string failure(const std::string& what, const std::filesystem::path& path, DWORD code) {
  return what + " " + narrow(path.native()) + ": " + system_error_text(code);
}

// Closes its handle when the scope ends, on early returns too. Copying is deleted so that one
// handle cannot be closed twice. The empty state is INVALID_HANDLE_VALUE, not null, since that is
// what CreateFileW returns on failure.
class FileHandle {
public:
  explicit FileHandle(HANDLE handle) : m_handle(handle) {}
  FileHandle(const FileHandle&) = delete;
  FileHandle& operator=(const FileHandle&) = delete;
  ~FileHandle() {
    if (m_handle != INVALID_HANDLE_VALUE) CloseHandle(m_handle);
  }
  HANDLE get() const { return m_handle; }

private:
  HANDLE m_handle;
};

std::expected<void, std::string> write_and_flush(const std::filesystem::path& temporary, std::string_view content) {
  // CREATE_NEW fails if the name is already taken, so an existing file is never written into.
  // Share mode 0 keeps others from opening it until the handle closes on return, before the caller
  // moves or deletes it.
  FileHandle file(CreateFileW(temporary.c_str(), GENERIC_WRITE, 0, nullptr, CREATE_NEW, FILE_ATTRIBUTE_NORMAL, nullptr));
  if (file.get() == INVALID_HANDLE_VALUE) return std::unexpected(failure("cannot create", temporary, GetLastError()));
  while (!content.empty()) {
    // WriteFile counts in a DWORD, so large content goes out in pieces of at most 2147483647
    // bytes: 5000000000 bytes take two full pieces and one of 705032706.
    const DWORD chunk =
        static_cast<DWORD>(std::min<std::size_t>(content.size(), std::numeric_limits<DWORD>::max() / 2));
    DWORD written = 0;
    // A successful write of zero bytes counts as a failure too; otherwise the loop would never
    // end.
    if (!WriteFile(file.get(), content.data(), chunk, &written, nullptr) || written == 0)
      return std::unexpected(failure("cannot write", temporary, GetLastError()));
    content.remove_prefix(written);
  }
  if (!FlushFileBuffers(file.get())) return std::unexpected(failure("cannot flush", temporary, GetLastError()));
  return {};
}

} // namespace

std::expected<void, std::string> write_file_atomically(const std::filesystem::path& file, std::string_view content) {
  std::filesystem::path temporary = file;
  // For "a.json" in process 4120 this gives "a.json.tmp-4120" in the same folder.
  temporary += L".tmp-" + std::to_wstring(GetCurrentProcessId());
  DeleteFileW(temporary.c_str()); // left over by an earlier process of the same number
  if (auto written = write_and_flush(temporary, content); !written) {
    DeleteFileW(temporary.c_str());
    return written;
  }
  if (!MoveFileExW(temporary.c_str(), file.c_str(), MOVEFILE_REPLACE_EXISTING | MOVEFILE_WRITE_THROUGH)) {
    // The text is built before the cleanup, because DeleteFileW may change the last error.
    const auto error = failure("cannot replace", file, GetLastError());
    DeleteFileW(temporary.c_str());
    return std::unexpected(error);
  }
  return {};
}

std::string native_path_text(const std::filesystem::path& path) { return narrow(path.native()); }

} // namespace desktop::platform
