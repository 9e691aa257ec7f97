// Opening the service: the `connect` command's window work, the service window and the policies
// that keep it on the service origin.
#pragma once

#include "desktop/application.hpp"
#include "desktop/bridge.hpp"
#include "desktop/shell.hpp"

#include <optional>
#include <string>

namespace desktop {

// The window work of `connect`, run on a worker thread under the connect lock.
Status connect_work(Application& app, const std::optional<std::string>& requested_language);

namespace commands {
void connect(CallContext context, ConnectArgs args);
} // namespace commands

} // namespace desktop
