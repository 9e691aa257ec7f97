// The once-per-run update check and its prompt window.
#pragma once

#include "desktop/application.hpp"

#include <functional>
#include <optional>
#include <string>

#include <nlohmann/json.hpp>

namespace desktop {

// Finds the newer version listed on the download page, or nothing (failures included).
using NewerVersionFinder = std::function<std::optional<std::string>()>;

// Starts the check on a background thread of its own, the first time only.
void start_update_check(Application& app);
void start_update_check(Application& app, NewerVersionFinder find_newer_version);

// The check itself: records a newer version and opens the prompt over `main`.
void run_update_check(Application& app, const NewerVersionFinder& find_newer_version);

// The `update` prompt window.
WindowDescription update_window();

// The update info object: {"available", "installed", "language"} in this order.
nlohmann::ordered_json update_info_object(Application& app);

} // namespace desktop
