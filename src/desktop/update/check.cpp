#include "desktop/update/check.hpp"

#include "desktop/config.hpp"
#include "desktop/update/fetch.hpp"
#include "desktop/update/prompt.hpp"
#include "desktop/update/scan.hpp"

#include <system_error>
#include <thread>

namespace desktop {

std::optional<std::string> newer_version_on_download_page() {
  auto page = fetch_download_page();
  if (!page || !*page) return std::nullopt;
  return newest_listed_version(**page, installer_suffix, build::version);
}

void start_update_check(Application& app) {
  if (app.state().update.check_started.exchange(true)) return;
  try {
    // A plain thread of its own, never joined: the check may take as long as the request does.
    std::thread([&app] { run_update_check(app, app.newer_version_finder()); }).detach();
  } catch (const std::system_error&) {
    // Without a thread there is no check this run; nothing is shown.
  }
}

void run_update_check(Application& app, const NewerVersionFinder& find_newer_version) {
  const auto version = find_newer_version();
  if (!version) return;
  {
    auto available = app.state().update.available_version.lock();
    // Only a failed copy of a version text could have poisoned the lock: there is nothing to offer.
    if (!available) return;
    **available = *version;
  }
  Shell& shell = app.shell();
  if (!shell.window_exists(labels::main)) return;
  (void)shell.build_window(update_window());
}

} // namespace desktop
