#pragma once

#include <functional>

namespace desktop {

class PlatformShell;

// Starts the client and runs its event loop; returns the process's exit status.
int run();

// What the test driver may change about a run.
struct RunOptions {
  // The local pages' web views stay for the whole run (local_pages.hpp), for tests of those
  // windows' own behaviour after the service has opened.
  bool keep_local_pages = false;
};

// The same, telling `shell_ready` about the window shell before the loop runs (the test driver's
// way in).
int run_with(const std::function<void(PlatformShell&)>& shell_ready, RunOptions options = {});

} // namespace desktop
