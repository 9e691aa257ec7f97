// The once-per-run update check and its prompt window.
#pragma once

#include "desktop/application.hpp"
#include "desktop/bridge.hpp"

#include <functional>
#include <optional>
#include <string>

#include <nlohmann/json.hpp>

namespace desktop {

// The client's finder: reads the download page and scans it for a newer version than this one.
std::optional<std::string> newer_version_on_download_page();

// Starts the check with the application's finder on a background thread of its own, the first time only.
void start_update_check(Application& app);

// The check itself: records a newer version and opens the prompt over `main`.
void run_update_check(Application& app, const NewerVersionFinder& find_newer_version);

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
