// What closing each window does.
#pragma once

#include "desktop/shell.hpp"

#include <string_view>

namespace desktop {

CloseDecision close_policy(Shell& shell, std::string_view label);

} // namespace desktop
