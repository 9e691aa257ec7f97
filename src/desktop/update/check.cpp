/*
 * Carries an update check from a finder's answer to the prompt and its commands.
 * start_update_check moves the work to a detached thread, where run_update_check stores the
 * version found and only then builds the window. The prompt's page gets that version through
 * update_info, which reads the same UpdateState under the same mutex. A check that finds nothing
 * ends without any visible sign.
 */
#include "desktop/update/check.hpp"

#include "desktop/commands.hpp"
#include "desktop/config.hpp"
#include "desktop/update/fetch.hpp"
#include "desktop/language.hpp"
#include "desktop/local_windows.hpp"
#include "desktop/update/scan.hpp"
#include "desktop/url.hpp"

#include <system_error>
#include <thread>

namespace desktop {

std::optional<std::string> newer_version_on_download_page() {
  auto page = fetch_download_page();
  // The outer test catches a failed request, the inner one a page too long to use; both count as
  // no newer version.
  if (!page || !*page) return std::nullopt;
  return newest_listed_version(**page, installer_suffix, build::version);
}

void start_update_check(Application& app) {
  // exchange sets the flag and returns its old value in one step, so of two simultaneous calls
  // only one goes on. The flag stays set when the thread cannot start. The thread holds `app` by
  // reference, so `app` must outlive it.
  if (app.state<UpdateState>().check_started.exchange(true)) return;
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
  auto& state = app.state<UpdateState>();
  {
    // Held for the store alone and released before the window is built, since update_info_object
    // locks this mutex too.
    const std::lock_guard lock(state.mutex);
    state.available_version = *version;
  }
  Shell& shell = app.shell();
  // The main window may have closed while the finder was running, and the prompt names it as its
  // owner.
  if (!shell.window_exists(labels::main)) return;
  (void)shell.build_window(update_window());
}

WindowDescription update_window() {
  WindowDescription window;
  window.label = std::string(labels::update);
  window.content = Content::packed_page;
  window.address = "update.html";
  window.title = std::string(identity.product_name);
  window.inner_size = {480, 300};
  window.resizable = false;
  window.centered = true;
  window.owner = std::string(labels::main);
  window.handlers.navigation = stays_on_local_page("/update.html");
  window.handlers.new_window = [](std::string_view) {};
  return window;
}

nlohmann::ordered_json update_info_object(Application& app) {
  nlohmann::ordered_json info;
  auto& state = app.state<UpdateState>();
  std::optional<std::string> available;
  {
    const std::lock_guard lock(state.mutex);
    available = state.available_version;
  }
  info["available"] = available ? nlohmann::ordered_json(*available) : nlohmann::ordered_json(nullptr);
  info["installed"] = std::string(build::version);
  const auto language = stored_language();
  info["language"] = language ? nlohmann::ordered_json(*language) : nlohmann::ordered_json(nullptr);
  return info;
}

namespace commands {

void update_info(CallContext context) { context.reply.send(true, update_info_object(context.app).dump()); }

void dismiss_update(CallContext context) {
  (void)context.app.shell().request_close(context.window);
  context.reply.success(nullptr);
}

void open_update_downloads(CallContext context) {
  Shell& shell = context.app.shell();
  // The download page is opened first: if that fails, the prompt stays open and the reply carries
  // the error.
  if (auto opened = shell.open_with_default_handler(download_page_url()); !opened)
    return context.reply.failure(opened.error());
  if (auto closed = shell.request_close(context.window); !closed) return context.reply.failure(closed.error());
  context.reply.success(nullptr);
}

} // namespace commands

} // namespace desktop
