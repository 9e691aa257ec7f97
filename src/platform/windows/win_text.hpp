// Text between the core (UTF-8) and the Windows API (UTF-16), and the system's error texts.
#pragma once

#include <string>
#include <string_view>

namespace desktop::platform {

std::wstring widen(std::string_view utf8);
// Invalid UTF-16 (a lone surrogate) becomes U+FFFD.
std::string narrow(std::wstring_view utf16);
// The system's own description of a Win32 error code, or of a COM result, in UTF-8.
std::string system_error_text(unsigned long code);

} // namespace desktop::platform
