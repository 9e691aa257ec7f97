// Services of the Windows platform layer that the Win32 window shell offers through its interface.
// Nothing here exposes a Windows header.
#pragma once

#include <cstdint>
#include <expected>
#include <filesystem>
#include <optional>
#include <string>
#include <string_view>
#include <vector>

namespace desktop::platform {

// The user's Downloads folder (the known folder, wherever the user has moved it).
std::expected<std::filesystem::path, std::string> downloads_folder();

// Hands an address to the system's default handler; fails with the system's description.
std::expected<void, std::string> open_with_default_handler(std::string_view address);

struct RgbaImage {
  int width = 0;
  int height = 0;
  std::vector<std::uint8_t> pixels; // rows top to bottom, 4 bytes per pixel: red, green, blue, alpha
};

// The windows' icon: icon group 32512 of the running executable at the system's icon size.
std::optional<RgbaImage> default_window_icon();
// The same group from another module, such as a built executable read as data.
std::optional<RgbaImage> window_icon_from(const std::filesystem::path& module);

// Of the schemes a proxy offers when it asks for the user's Windows sign-in (status 407; WinHTTP's
// WINHTTP_AUTH_SCHEME_* flags), the one the page request answers with: Negotiate, else NTLM, which
// prove the sign-in without sending it; 0 for none (there is no name and password for Basic or
// Digest).
std::uint32_t proxy_logon_scheme(std::uint32_t offered);

} // namespace desktop::platform
