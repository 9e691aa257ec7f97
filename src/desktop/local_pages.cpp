#include "desktop/local_pages.hpp"

#include "desktop/application.hpp"
#include "desktop/close_policy.hpp"
#include "desktop/config.hpp"
#include "desktop/downloads/window.hpp"
#include "desktop/platform_shell.hpp"

#include <chrono>
#include <iostream>

namespace desktop {

namespace {

// Whether status events wait for a downloads page that is not there or not ready yet.
bool events_waiting(Application& app) {
  auto registry = app.state().downloads.lock();
  return registry && !(*registry)->window_ready && !(*registry)->queued_events.empty();
}

} // namespace

void LocalPages::service_loaded(Application& app) {
  m_service_loaded = true;
  let_go_when_idle(app);
}

void LocalPages::downloads_shown(Application& app, bool shown) {
  m_downloads_shown = shown;
  if (!shown) let_go_when_idle(app);
}

bool LocalPages::letting_go(std::string_view label) const { return m_letting_go.contains(label); }

CloseDecision LocalPages::close_requested(Application& app, std::string_view label) {
  if (const auto found = m_letting_go.find(label); found != m_letting_go.end()) {
    m_letting_go.erase(found);
    // The window goes once this answer is back: what needs it again is made after that.
    app.shell().run_after(std::chrono::milliseconds(0),
                          [this, &app, label = std::string(label)] { remake_after_let_go(app, label); });
    return CloseDecision::allow;
  }
  const CloseDecision decision = close_policy(app.shell(), label);
  if (label == labels::downloads) m_downloads_shown = false;
  // The user has read the failure the start page showed: the service's loads may hide it again.
  if (label == labels::launcher) app.state().start_page_failure = false;
  // A local window hidden or closed by the user may leave none that is needed.
  if (decision == CloseDecision::prevent || label == labels::update) let_go_when_idle(app);
  return decision;
}

void LocalPages::downloads_needed(Application& app) {
  // One being let go is made again once its close has come (remake_after_let_go).
  if (m_letting_go.contains(labels::downloads)) return;
  Shell& shell = app.shell();
  if (shell.window_exists(labels::downloads) || !shell.window_exists(labels::main)) return;
  if (auto built = shell.build_window(downloads_window(labels::main)); !built)
    std::cerr << "Quorvale desktop could not make the downloads window again: " << built.error() << std::endl;
}

void LocalPages::window_failed(Application& app) {
  if (app.state().connects_running > 0) {
    m_failure_pending = true;
    return;
  }
  Shell& shell = app.shell();
  if (!shell.window_exists(labels::launcher) || m_letting_go.contains(labels::launcher)) return start_page_needed(app);
  app.state().start_page_failure = true;
  (void)shell.evaluate_script(labels::launcher, window_failed_script);
  (void)shell.show(labels::launcher);
  (void)shell.focus(labels::launcher);
}

void LocalPages::connect_answered(Application& app) {
  if (std::exchange(m_failure_pending, false)) window_failed(app);
}

void LocalPages::start_page_needed(Application& app) {
  m_service_loaded = false;
  if (m_letting_go.contains(labels::launcher)) {
    m_start_page_wanted = true;
    return;
  }
  m_start_page_wanted = false;
  Shell& shell = app.shell();
  // While the service window stands (a downloads window failed), a start page's connect would only
  // load the service again: the next status event makes the downloads window once more.
  if (shell.window_exists(labels::launcher) || shell.window_exists(labels::main)) return;
  // Made as at start: hidden, it connects on load, and shows itself only when that fails.
  if (auto built = shell.build_window(launcher_window()); !built) {
    // Without the start page no window is left to the user: the client ends as when it could not
    // make it at start.
    std::cerr << "Quorvale desktop could not create window " << labels::launcher << ": " << built.error()
              << std::endl;
    shell.request_exit(startup_failure_status);
  }
}

void LocalPages::let_go_when_idle(Application& app) {
  // Decided on the UI thread once the event at hand is over (a command's answer sent, a close done).
  app.shell().run_after(std::chrono::milliseconds(0), [this, &app] { let_go_if_idle(app); });
}

void LocalPages::let_go_if_idle(Application& app) {
  if (m_keep || !m_service_loaded || m_downloads_shown || m_start_page_wanted || app.state().start_page_failure) return;
  Shell& shell = app.shell();
  if (!shell.window_exists(labels::main) || shell.window_exists(labels::update)) return;
  {
    auto registry = app.state().downloads.lock();
    // Events still on their way into a (re)loading page keep it.
    if (!registry || !(*registry)->queued_events.empty()) return;
    // From here on events wait for the next page's `downloads_ready`.
    (*registry)->window_ready = false;
  }
  for (const std::string_view label : {labels::downloads, labels::launcher}) {
    if (m_letting_go.contains(label) || !shell.window_exists(label)) continue;
    m_letting_go.emplace(label);
    if (auto closing = shell.request_close(label); !closing) {
      // The request did not reach the window (its loop has ended, or it is already gone).
      m_letting_go.erase(std::string(label));
    }
  }
}

void LocalPages::remake_after_let_go(Application& app, std::string_view label) {
  if (label == labels::downloads && events_waiting(app)) downloads_needed(app);
  if (label == labels::launcher && m_start_page_wanted) start_page_needed(app);
}

} // namespace desktop
