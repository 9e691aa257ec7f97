// The command table: the eight native commands, each with the windows that may call it (through
// its named permission set), the decoding of its page arguments and its handler. The bridge's
// dispatch and the permission sets of the configuration (config.hpp) are both read from it. Each
// handler is declared beside the work it does (connect.hpp, update/prompt.hpp, downloads/window.hpp);
// the launcher's language is answered here.
#pragma once

#include "desktop/bridge.hpp"

#include <span>
#include <string_view>

namespace desktop {

struct Command {
  std::string_view name;
  // The named permission set that grants it; every command of one set has the same windows.
  std::string_view permission;
  // The labels of the windows whose pages may call it.
  std::span<const std::string_view> windows;
  // Decodes the page arguments and runs the handler. A refused decoding is answered there and
  // runs no command code.
  CallOutcome (*run)(const nlohmann::json& args, CallContext context);
};

// In the order of the permission sets, each set's commands in its own order.
std::span<const Command> command_table();

// Runs a granted call's command, or answers `not_found` for a name that is in no entry.
CallOutcome dispatch_command(std::string_view command, const nlohmann::json& args, CallContext context);

namespace commands {
void launcher_language(CallContext context);
} // namespace commands

} // namespace desktop
