// The user's Downloads folder and the client's profile folder.
#include "platform/windows/windows_services.hpp"

#include "desktop/platform.hpp"

#include "platform/windows/win_text.hpp"

#include <windows.h>
#include <knownfolders.h>
#include <shlobj.h>

#include <memory>

namespace desktop::platform {

std::expected<std::filesystem::path, std::string> downloads_folder() {
  wchar_t* raw = nullptr;
  const HRESULT result = SHGetKnownFolderPath(FOLDERID_Downloads, KF_FLAG_DEFAULT, nullptr, &raw);
  // The buffer is the caller's to free even when the call fails.
  const std::unique_ptr<wchar_t, decltype(&CoTaskMemFree)> path(raw, CoTaskMemFree);
  if (FAILED(result)) return std::unexpected(system_error_text(static_cast<unsigned long>(result)));
  return std::filesystem::path(path.get());
}

std::expected<std::filesystem::path, std::string> profile_folder(std::string_view app_id) {
  wchar_t* raw = nullptr;
  const HRESULT result = SHGetKnownFolderPath(FOLDERID_LocalAppData, KF_FLAG_CREATE, nullptr, &raw);
  const std::unique_ptr<wchar_t, decltype(&CoTaskMemFree)> path(raw, CoTaskMemFree);
  if (FAILED(result)) return std::unexpected(system_error_text(static_cast<unsigned long>(result)));
  return std::filesystem::path(path.get()) / widen(app_id);
}

} // namespace desktop::platform
