#include "desktop/run.hpp"

#include "desktop/bridge.hpp"
#include "desktop/config.hpp"
#include "desktop/language.hpp"
#include "desktop/permissions/decisions.hpp"
#include "desktop/platform.hpp"
#include "desktop/startup_trace.hpp"
#include "desktop/update/check.hpp"
#include "desktop/platform_shell.hpp"

#include <cstdio>
#include <cstdlib>
#include <exception>
#include <iostream>
#include <optional>
#include <string_view>

namespace desktop {

namespace {

constexpr std::size_t context_stack_size = 8 * 1024 * 1024;
constexpr const char* context_thread_name = "gen-context"; // it creates the generated context
constexpr const char* keep_local_pages_variable = "QUORVALE_KEEP_LOCAL_PAGES";

AppContext make_app_context() {
  AppContext context;
  context.windows.push_back(launcher_window());
  context.packed_pages = packed_page_table();
  context.app_id = std::string(build::app_id);
  context.content_security_policy = [](std::span<const std::string> hashes) {
    return content_security_policy(hashes);
  };
  return context;
}

[[noreturn]] void fail_startup(std::string_view message) {
  std::cerr << message << std::endl;
  std::exit(startup_failure_status);
}

} // namespace

int run() { return run_with({}); }

int run_with(const std::function<void(PlatformShell&)>& shell_ready) {
  // The builder: the bridge's per-run call key, the shared state in its order, the command
  // handler and the close policy. The client has no menu bar and no tray icon.
  auto key = CallKey::generate();
  if (!key) fail_startup("Quorvale desktop could not start: " + key.error());
  std::optional<Application> app;

  ShellSetup setup;
  setup.call_key = key->text();
  setup.on_bridge_message = [&app, &key](BridgeMessage message) {
    if (app) handle_bridge_message(*app, *key, message);
  };
  setup.on_close_requested = [&app](std::string_view label) {
    return app ? app->state().local_pages.close_requested(*app, label) : CloseDecision::allow;
  };
  setup.on_window_failed = [&app] {
    if (app) app->state().local_pages.window_failed(*app);
  };
  setup.on_system_event = [&app](SystemEvent event) {
    if (app) app->state().service_retry.system_event(app->shell(), event);
  };

  // The context is built from literal data on a thread with a large stack of its own.
  std::optional<AppContext> context;
  bool context_failed = false;
  auto created = platform::run_on_thread_with_stack(context_thread_name, context_stack_size, [&] {
    try {
      context = make_app_context();
    } catch (...) {
      context_failed = true;
    }
  });
  if (!created) fail_startup("unable to create thread with 8MiB stack: " + created.error());
  if (context_failed || !context) fail_startup("the generated context failed during creation");
  setup.context = std::move(*context);
  // Where the permission answers are remembered. Without a profile folder there is no such file:
  // the window shell, which needs the folder for its web view's profile too, reports that failure
  // in its own way (on Windows in a message box as well) before any window could ask.
  if (const auto profile = platform::profile_folder(setup.context.app_id))
    setup.permissions_file = *profile / std::string(permission_file_name);
  startup_trace("context built");

  auto shell = create_platform_shell(std::move(setup));
  if (!shell) fail_startup("Quorvale desktop could not start: " + shell.error());
  startup_trace("window shell ready");
  app.emplace(**shell, newer_version_on_download_page, stored_language);
  // Tests of the local windows' own behaviour after the service has opened keep them for the run.
  if (const char* keep = std::getenv(keep_local_pages_variable); keep && std::string_view(keep) == "1")
    app->state().local_pages.keep_for_the_whole_run();
  if (shell_ready) shell_ready(**shell);
  const int status = (*shell)->run();
  // The process ends here, without running exit handlers: detached work (a connect task, the update
  // check in the middle of a TLS exchange) may still hold the application and its libraries.
  // Only the output streams are flushed: another thread may hold standard input's lock in a read.
  std::cout.flush();
  std::cerr.flush();
  std::fflush(stdout);
  std::fflush(stderr);
  std::_Exit(status);
}

} // namespace desktop
