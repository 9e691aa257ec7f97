#pragma once

#include <functional>

namespace desktop {

class PlatformShell;

// Starts the client and runs its event loop; returns the process's exit status.
int run();

// The same, telling `shell_ready` about the window shell before the loop runs (the test driver's
// way in).
int run_with(const std::function<void(PlatformShell&)>& shell_ready);

} // namespace desktop
