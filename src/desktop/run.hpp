#pragma once

namespace desktop {

// Starts the client and runs its event loop; returns the process's exit status.
int run();

} // namespace desktop
