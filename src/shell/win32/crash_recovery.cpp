#include "shell/win32/crash_recovery.hpp"

#include "desktop/crash_recovery.hpp"
#include "shell/win32/downloads.hpp"
#include "shell/win32/event_support.hpp"
#include "shell/win32/notifications.hpp"
#include "shell/win32/page_scheme.hpp"
#include "shell/win32/responsiveness.hpp"
#include "shell/win32/web_view.hpp"

#include <chrono>
#include <iostream>
#include <optional>
#include <string>
#include <utility>
#include <vector>

namespace desktop::win32 {

// The end of the page's process leaves the web view blank; the window comes back as the core's
// recovery rule says. A lost browser process takes every web view with it: the shell makes them
// again. An unresponsive page renderer is the responsiveness watch's (responsiveness.cpp). Other
// processes' ends leave the page as it is (the web view recovers from those itself).
Status connect_crash_recovery(ShellWindow& window) {
  return on_event(
      window, window.view.get(), &ICoreWebView2::add_ProcessFailed,
      [](ShellWindow& target, ICoreWebView2ProcessFailedEventArgs* args) {
        COREWEBVIEW2_PROCESS_FAILED_KIND kind = COREWEBVIEW2_PROCESS_FAILED_KIND_BROWSER_PROCESS_EXITED;
        args->get_ProcessFailedKind(&kind);
        if (kind == COREWEBVIEW2_PROCESS_FAILED_KIND_BROWSER_PROCESS_EXITED) return target.shell->browser_process_exited();
        if (kind == COREWEBVIEW2_PROCESS_FAILED_KIND_RENDER_PROCESS_UNRESPONSIVE) return page_unresponsive(target);
        if (kind != COREWEBVIEW2_PROCESS_FAILED_KIND_RENDER_PROCESS_EXITED) return;
        const std::string page = source_of(target.view.get());
        const bool on_error_page = !target.local && page == target.shell->error_page_address();
        const Recovery recovery = recover_from_crash(
            target.crashes, std::chrono::steady_clock::now(), target.local, page,
            on_error_page ? std::optional<std::string_view>(target.error_page_retry) : std::nullopt);
        switch (recovery.action) {
        case Recovery::Action::reload: target.view->Reload(); break;
        case Recovery::Action::show_error_page:
          // After a crash loop the page is not tried again by itself: it would bring the loop back.
          target.shell->show_error_page(target, recovery.retry_address,
                          recovery.repeated ? ErrorPageCause::repeated_crash : target.error_page_cause);
          break;
        case Recovery::Action::leave: std::cerr << crash_loop_notice(target.label) << std::endl; break;
        }
      });
}

void Win32Shell::browser_process_exited() {
  // Every web view reports the same loss; at the session's end the runtime goes with the rest.
  if (m_session_ending || std::exchange(m_browser_lost, true)) return;
  ui().post([this] { recover_browser_process(); });
}

void Win32Shell::recover_browser_process() {
  if (m_session_ending) return;
  m_notifications.reset();
  // The downloads went with the browser process: each is reported failed, before any web view goes.
  std::vector<std::string> labels;
  for (auto& [label, window] : windows()) labels.push_back(label);
  for (const auto& label : labels) end_downloads(*this, label, true);
  std::vector<ComPtr<ICoreWebView2Controller>> controllers;
  for (auto& [label, window] : windows()) {
    // The page the window showed; for the error page, the page it stands for.
    const std::string& page = window->shown_address;
    if (!window->local && page == error_page_address()) window->pending_address = window->error_page_retry;
    else if (!page.empty()) window->pending_address = page;
    window->navigation = NavigationState{};
    window->view.reset();
    if (window->controller) controllers.push_back(std::move(window->controller));
  }
  // Closed once the list is left: Close runs a nested message loop.
  for (auto& controller : controllers) controller->Close();
  controllers.clear();
  m_environment.reset();
  if (recover_from_browser_loss(m_browser_losses, std::chrono::steady_clock::now()) == BrowserLossAction::end_client) {
    const std::string text = browser_loss_message();
    std::cerr << text << std::endl;
    show_startup_failure(text);
    request_exit(browser_loss_status);
    return;
  }
  std::cerr << "Quorvale desktop: the web view's browser process ended; making the web views again" << std::endl;
  m_loader.create_environment(m_profile_folder,
                              [this](auto environment) { recreate_web_views(std::move(environment)); });
}

void Win32Shell::recreate_web_views(std::expected<ComPtr<ICoreWebView2Environment>, std::string> environment) {
  if (!environment) {
    const std::string text =
        "Quorvale desktop has to close: the web view could not be started again: " + environment.error();
    std::cerr << text << std::endl;
    // Not inside the web view's completion handler: the box's modal loop would re-enter it.
    ui().post([this, text] {
      if (m_session_ending) return;
      show_startup_failure(text);
      request_exit(browser_loss_status);
    });
    return;
  }
  m_environment = std::move(*environment);
  m_browser_lost = false;
  std::vector<std::string> labels;
  for (auto& [label, window] : windows()) labels.push_back(label);
  for (const auto& label : labels)
    if (ShellWindow* window = find(label)) make_web_view(*window);
}

} // namespace desktop::win32
