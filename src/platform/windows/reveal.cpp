// Shows a file selected in Explorer: the Windows directory's explorer.exe with "/select,<path>".
#include "desktop/platform.hpp"

#include "platform/windows/command_line.hpp"
#include "platform/windows/win_text.hpp"

#include <windows.h>

namespace desktop::platform {

namespace {

std::optional<std::wstring> environment_variable(const wchar_t* name) {
  std::wstring value(64, L'\0');
  while (true) {
    SetLastError(ERROR_SUCCESS);
    const DWORD length = GetEnvironmentVariableW(name, value.data(), static_cast<DWORD>(value.size()));
    if (length == 0) {
      if (GetLastError() == ERROR_ENVVAR_NOT_FOUND) return std::nullopt;
      return std::wstring();
    }
    if (length < value.size()) {
      value.resize(length);
      return value;
    }
    value.resize(length); // too small: `length` is the size needed, with the terminator
  }
}

} // namespace

std::expected<void, std::string> reveal_in_file_manager(const std::filesystem::path& file) {
  const auto windows_directory = environment_variable(L"WINDIR");
  // An empty or relative value would start an explorer.exe from the current folder.
  if (!windows_directory || !std::filesystem::path(*windows_directory).is_absolute())
    return std::unexpected(std::string("Windows directory unavailable"));
  const std::filesystem::path program = std::filesystem::path(*windows_directory) / L"explorer.exe";
  std::wstring command_line = quote_argument(program.native()) + L" " + quote_argument(L"/select," + file.native());

  STARTUPINFOW startup{};
  startup.cb = sizeof startup;
  PROCESS_INFORMATION process{};
  if (!CreateProcessW(program.c_str(), command_line.data(), nullptr, nullptr, FALSE, 0, nullptr, nullptr, &startup,
                      &process))
    return std::unexpected(system_error_text(GetLastError()));
  // Not waited for.
  CloseHandle(process.hThread);
  CloseHandle(process.hProcess);
  return {};
}

} // namespace desktop::platform
