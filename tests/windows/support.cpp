/*
 * Gives each test a private folder, puts the recorder there under the name of the program it
 * replaces, then polls for the record that its start leaves beside it. The recorder runs as a
 * separate process, so its record can appear well after the call that started it.
 */
#include "support.hpp"

#include <windows.h>

#include <fstream>
#include <sstream>
#include <thread>

namespace desktop::testing {

TemporaryFolder::TemporaryFolder(const std::string& name)
    : m_path(std::filesystem::temp_directory_path() /
             ("quorvale " + name + " " + std::to_string(GetCurrentProcessId()))) {
  std::filesystem::remove_all(m_path);
  std::filesystem::create_directories(m_path);
}

TemporaryFolder::~TemporaryFolder() {
  // The overload with an error code keeps a file still in use from throwing out of the destructor.
  std::error_code ignored;
  std::filesystem::remove_all(m_path, ignored);
}

void install_recorder(const std::filesystem::path& folder, const std::wstring& name) {
  std::filesystem::copy_file(QUORVALE_RECORDER_EXE, folder / name, std::filesystem::copy_options::overwrite_existing);
}

std::optional<std::vector<std::string>> recorded_arguments(const std::filesystem::path& folder,
                                                           std::chrono::seconds limit) {
  const auto record = folder / "command-line.txt";
  const auto deadline = std::chrono::steady_clock::now() + limit;
  while (!std::filesystem::exists(record)) {
    if (std::chrono::steady_clock::now() > deadline) return std::nullopt;
    std::this_thread::sleep_for(std::chrono::milliseconds(50));
  }
  std::ifstream in(record, std::ios::binary);
  std::vector<std::string> arguments;
  // An empty argument is kept as an empty string.
  for (std::string line; std::getline(in, line);) arguments.push_back(line);
  return arguments;
}

} // namespace desktop::testing
