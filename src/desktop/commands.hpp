// The command table of the eight native commands, as the bridge runs them once a call has passed
// its checks. Each command is declared beside the work it does (connect.hpp, update/check.hpp,
// downloads/window.hpp); the launcher's language is answered here.
#pragma once

#include "desktop/bridge.hpp"

namespace desktop {

// Decodes the page arguments of a granted call and runs its command. A refused decoding is
// answered here and runs no command code.
CallOutcome dispatch_command(std::string_view command, const nlohmann::json& args, CallContext context);

namespace commands {
void launcher_language(CallContext context);
} // namespace commands

} // namespace desktop
