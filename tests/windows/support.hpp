// Helpers of the Windows tests: temporary folders and the recorder program's record.
#pragma once

#include <chrono>
#include <expected>
#include <filesystem>
#include <optional>
#include <string>
#include <vector>

namespace desktop::testing {

// A new folder in the temporary folder whose name has a blank in it; removed with the object.
class TemporaryFolder {
public:
  explicit TemporaryFolder(const std::string& name);
  ~TemporaryFolder();
  TemporaryFolder(const TemporaryFolder&) = delete;
  TemporaryFolder& operator=(const TemporaryFolder&) = delete;
  const std::filesystem::path& path() const { return m_path; }

private:
  std::filesystem::path m_path;
};

// Copies the recorder program into `folder` under `name`.
void install_recorder(const std::filesystem::path& folder, const std::wstring& name);

// The arguments the recorder in `folder` wrote, once it has written them; nothing after `limit`.
std::optional<std::vector<std::string>> recorded_arguments(const std::filesystem::path& folder,
                                                           std::chrono::seconds limit = std::chrono::seconds(30));

// The error text of a result; a text no error has when it succeeded.
template <class T> std::string error_of(const std::expected<T, std::string>& result) {
  return result ? std::string("(no error)") : result.error();
}

} // namespace desktop::testing
