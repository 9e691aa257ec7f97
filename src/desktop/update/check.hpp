// The once-per-run update check: started by the first service page that has loaded, it reads the
// download page on a thread of its own and opens the prompt (prompt.hpp) when it finds a newer version.
#pragma once

#include "desktop/application.hpp"

#include <optional>
#include <string>

namespace desktop {

// The client's finder: reads the download page and scans it for a newer version than this one.
std::optional<std::string> newer_version_on_download_page();

// Starts the check with the application's finder on a background thread of its own, the first time only.
void start_update_check(Application& app);

// The check itself: records a newer version and opens the prompt over `main`.
void run_update_check(Application& app, const NewerVersionFinder& find_newer_version);

} // namespace desktop
