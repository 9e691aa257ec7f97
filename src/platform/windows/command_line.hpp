// Command lines built by the standard Windows rules, the ones CommandLineToArgvW and the C runtime
// read back.
#pragma once

#include <string>
#include <string_view>

namespace desktop::platform {

// The argument as one command-line word: as it is when nothing in it needs quoting, otherwise in
// double quotes with its quotes and the backslashes before them escaped.
std::wstring quote_argument(std::wstring_view argument);

} // namespace desktop::platform
