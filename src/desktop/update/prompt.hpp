// The update prompt: the `update` window over the service window, and its three commands.
#pragma once

#include "desktop/application.hpp"
#include "desktop/bridge.hpp"

#include <nlohmann/json.hpp>

namespace desktop {

// The `update` prompt window.
WindowDescription update_window();

// The update info object: {"available", "installed", "language"} in this order.
nlohmann::ordered_json update_info_object(Application& app);

// The prompt's three commands.
namespace commands {
void update_info(CallContext context);
void open_update_downloads(CallContext context);
void dismiss_update(CallContext context);
} // namespace commands

} // namespace desktop
