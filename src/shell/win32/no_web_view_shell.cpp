// The Windows build's window shell while it has no web view backend: startup ends here, with status
// 101 and the reason on standard error. A GUI program's standard error is seen by nobody unless it
// was redirected, so without a console the same text is also shown in a message box.
#include "desktop/platform_shell.hpp"

#include <windows.h>

#include <string>

namespace desktop {

namespace {

constexpr std::string_view no_backend = "this build has no web view backend";

void show_startup_failure(std::string_view reason) {
  if (GetConsoleWindow() != nullptr) return;
  const std::string text = "Quorvale desktop could not start: " + std::string(reason);
  MessageBoxA(nullptr, text.c_str(), "Quorvale", MB_OK | MB_ICONERROR);
}

} // namespace

std::expected<std::unique_ptr<PlatformShell>, std::string> create_platform_shell(ShellSetup) {
  show_startup_failure(no_backend);
  return std::unexpected(std::string(no_backend));
}

} // namespace desktop
