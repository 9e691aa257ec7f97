// The navigation rule of every window of packed pages (the launcher, the update prompt, the
// downloads window): it keeps to the local origin. Nothing it is asked to load elsewhere, a file
// dropped on it or a link a page offers, loads in it or opens anywhere else.
#pragma once

#include "desktop/shell.hpp"

#include <functional>
#include <string_view>

namespace desktop {

// Any page of the local origin.
bool stays_on_local_origin(const Navigation& navigation);

// One page of the local origin (`path` as "/update.html"), whatever its query or fragment.
std::function<bool(const Navigation&)> stays_on_local_page(std::string_view path);

} // namespace desktop
