// The default-handler opener: the browser for web addresses, the mail program for mailto.
#include "platform/windows/windows_services.hpp"

#include "platform/windows/win_text.hpp"

#include <windows.h>
#include <objbase.h>
#include <shellapi.h>

namespace desktop::platform {

std::expected<void, std::string> open_with_default_handler(std::string_view address) {
  // The handler may be a COM server; the shell wants COM on the calling thread.
  const HRESULT com = CoInitializeEx(nullptr, COINIT_APARTMENTTHREADED | COINIT_DISABLE_OLE1DDE);
  const auto result = reinterpret_cast<INT_PTR>(
      ShellExecuteW(nullptr, L"open", widen(address).c_str(), nullptr, nullptr, SW_SHOWNORMAL));
  const DWORD error = GetLastError();
  if (SUCCEEDED(com)) CoUninitialize();
  if (result > 32) return {};
  // ShellExecuteW's own codes up to 32 mostly match system error codes; the thread's last error is
  // the more precise one when it was set.
  return std::unexpected(system_error_text(error != ERROR_SUCCESS ? error : static_cast<DWORD>(result)));
}

} // namespace desktop::platform
