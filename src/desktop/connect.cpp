#include "desktop/connect.hpp"

#include "desktop/commands.hpp"
#include "desktop/config.hpp"
#include "desktop/downloads/window.hpp"
#include "desktop/service_window.hpp"
#include "desktop/language.hpp"
#include "desktop/startup_trace.hpp"

#include <exception>
#include <system_error>
#include <thread>

namespace desktop {

Status connect_work(Application& app, const std::optional<std::string>& requested_language) {
  auto gate = app.state().connect.lock();
  if (!gate) return std::unexpected(gate.error());

  const auto language = requested_language ? requested_language : app.stored_language();
  if (language && !is_supported_language(*language)) return std::unexpected(std::string("Unsupported language"));

  Shell& shell = app.shell();
  if (shell.window_exists(labels::main)) {
    if (shell.window_exists(labels::launcher))
      if (auto hidden = shell.hide(labels::launcher); !hidden) return hidden;
    app.state().start_page_failure = false;
    if (auto shown = shell.show(labels::main); !shown) return shown;
    if (auto focused = shell.focus(labels::main); !focused) return focused;
    return shell.navigate(labels::main, service_root_url());
  }

  if (auto built = shell.build_window(service_window(app, language)); !built) return built;
  startup_trace("main built");
  if (auto created = create_downloads_window(app, labels::main); !created) return created;
  startup_trace("downloads built");
  if (shell.window_exists(labels::launcher))
    if (auto hidden = shell.hide(labels::launcher); !hidden) return hidden;
  app.state().start_page_failure = false;
  return {};
}

namespace commands {

namespace {

void answer_connect(CallContext& context, const Status& outcome) {
  if (!outcome) {
    // The user must see the start page's error text and its retry button.
    Shell& shell = context.app.shell();
    // Shown until the user retries or closes it: the service window's next load leaves it.
    context.app.state().start_page_failure = true;
    if (shell.window_exists(labels::launcher)) {
      (void)shell.show(labels::launcher);
      (void)shell.focus(labels::launcher);
    }
    context.reply.failure(outcome.error());
    return;
  }
  context.reply.success(nullptr);
}

void finish_connect(CallContext& context, const Status& outcome) {
  // A window of this connect that failed before the answer is shown failed after it (the UI thread
  // runs the answer first). Nothing of the application is touched once the answer is out: the
  // caller may end it then.
  Application& app = context.app;
  --app.state().connects_running;
  app.shell().run_after(std::chrono::milliseconds(0), [&app] { app.state().local_pages.connect_answered(app); });
  answer_connect(context, outcome);
}

} // namespace

void connect(CallContext context, ConnectArgs args) {
  startup_trace("connect called");
  ++context.app.state().connects_running;
  // The work blocks on the UI thread for every window operation, so it runs on a worker while the
  // UI thread keeps serving calls and window events.
  try {
    std::thread([context, language = std::move(args.language)]() mutable {
      Status outcome;
      try {
        outcome = connect_work(context.app, language);
      } catch (const std::exception& error) {
        outcome = std::unexpected(std::string("connect task ended abnormally: ") + error.what());
      } catch (...) {
        outcome = std::unexpected(std::string("connect task ended abnormally"));
      }
      finish_connect(context, outcome);
    }).detach();
  } catch (const std::system_error& error) {
    finish_connect(context, std::unexpected(std::string(error.what())));
  }
}

} // namespace commands

} // namespace desktop
