#include "shell/win32/win32_shell.hpp"

#include "desktop/config.hpp"
#include "desktop/platform.hpp"
#include "platform/windows/win_text.hpp"
#include "platform/windows/windows_services.hpp"
#include "shell/common/bridge_script.hpp"
#include "shell/win32/document_scripts.hpp"
#include "shell/win32/downloads.hpp"
#include "shell/win32/page_scheme.hpp"
#include "shell/win32/web_view.hpp"
#include "shell/win32/notifications.hpp"
#include "shell/win32/permission_prompt.hpp"
#include "shell/win32/resources.hpp"
#include "shell/win32/ui_thread.hpp"

#include <nlohmann/json.hpp>

#include <algorithm>
#include <cstdlib>
#include <string_view>
#include <chrono>
#include <iostream>
#include <utility>
#include <vector>

namespace desktop::win32 {

void show_startup_failure(const std::string& text) {
  MessageBoxW(nullptr, platform::widen(text).c_str(), L"Quorvale", MB_OK | MB_ICONERROR);
}

Win32Shell::Win32Shell(ShellSetup setup, WebViewLoader loader)
    : ShellBase(std::move(setup), std::make_unique<UiThread>()), m_loader(loader) {
  m_bridge_script =
      bridge_document_script(bridge_script_with_key(resources::bridge, this->setup().call_key), resources::relay);
  // The bridge travels as web messages: no network endpoint of its own.
  const std::string hashes[] = {sha256_source(m_bridge_script)};
  m_content_security_policy = this->setup().context.content_security_policy(hashes);
  report_decisions_when_asked();
}

void Win32Shell::report_decisions_when_asked() {
  // What the shell decides on its own, as lines on standard error, for the tests that run the client
  // itself and read what it decided ("decision" and a JSON object: kind, window, subject). Off unless
  // QUORVALE_REPORT_DECISIONS is 1: addresses stay out of a user's error output.
  const char* asked = std::getenv("QUORVALE_REPORT_DECISIONS");
  if (!asked || std::string_view(asked) != "1") return;
  observe_decisions([](const Decision& decision) {
    const nlohmann::json line = {{"kind", decision.kind}, {"window", decision.window}, {"subject", decision.subject}};
    std::cerr << "decision " + line.dump(-1, ' ', false, nlohmann::json::error_handler_t::replace) + "\n" << std::flush;
  });
}

Win32Shell::~Win32Shell() { close_web_views(); }

void Win32Shell::close_web_views() {
  // Controllers are closed before the environment goes; windows without a web view just close.
  // What the notification area shows goes first: it holds the web view's notification.
  m_notifications.reset();
  // Close runs a nested message loop whose work may change the window list: the list is read
  // first, and closed from a copy.
  std::vector<ComPtr<ICoreWebView2Controller>> controllers;
  for (auto& [label, window] : windows()) {
    window->native->forget_events();
    end_downloads(*this, label, false);
    if (window->controller) controllers.push_back(std::move(window->controller));
  }
  for (auto& controller : controllers) controller->Close();
  controllers.clear();
  close_unused_controllers();
  windows().clear();
  m_environment.reset();
}

DesktopNotifications& Win32Shell::notifications() {
  if (!m_notifications) m_notifications = std::make_unique<DesktopNotifications>(*this);
  return *m_notifications;
}

void Win32Shell::end_session() {
  // Every window hears of it: the first one does it.
  if (std::exchange(m_session_ending, true)) return;
  m_notifications.reset();
  std::vector<ComPtr<ICoreWebView2Controller>> controllers;
  for (auto& [label, window] : windows()) {
    // Nobody is left to read a report; the partial files go.
    end_downloads(*this, label, false);
    window->view.reset();
    if (window->controller) controllers.push_back(std::move(window->controller));
  }
  // Closed from a copy: Close runs a nested message loop that may change the window list.
  for (auto& controller : controllers) controller->Close();
  request_exit(0);
}

void Win32Shell::startup_failed(const std::string& reason) {
  const std::string text = "Quorvale desktop could not start: " + reason;
  std::cerr << text << std::endl;
  // Shown from the UI queue, never inside the web view's completion handler that learnt of it: the
  // box's modal loop would re-enter the web view.
  ui().post([this, text] {
    if (m_session_ending) return;
    show_startup_failure(text);
    request_exit(startup_failure_status);
  });
}

int Win32Shell::run() {
  // The windows of the configuration are created once the environment exists.
  const auto folder = user_data_folder(setup().context.app_id);
  if (!folder) {
    startup_failed("no folder for the web view's profile: " + folder.error());
  } else {
    m_profile_folder = *folder;
    m_loader.create_environment(*folder, [this](auto environment) {
      if (!environment) return startup_failed(environment.error());
      m_environment = std::move(*environment);
      create_startup_windows();
    });
  }
  MSG message;
  while (GetMessageW(&message, nullptr, 0, 0) > 0) {
    if (permission_prompt_message(message)) continue;
    TranslateMessage(&message);
    DispatchMessageW(&message);
  }
  const int status = loop_ended();
  // The process ends without destroying the shell: the web views are closed and the environment
  // released here, while the loop that serves their last messages is still at hand.
  close_web_views();
  return status;
}

void Win32Shell::quit_loop() { PostQuitMessage(0); }

std::string Win32Shell::local_page_address(std::string_view page) const { return win32::local_page_address(page); }

void Win32Shell::load_error_page(ShellWindow& window, std::string html, const std::string& address) {
  // Answered from the page the window keeps, while the error page is pending (web_view.cpp).
  window.error_page = std::move(html);
  window.view->Navigate(platform::widen(address).c_str());
}

void Win32Shell::start_timer(std::chrono::milliseconds delay, std::function<void()> expired) {
  static_cast<UiThread&>(ui()).start_timer(delay, std::move(expired));
}

void Win32Shell::watch_system_events() {
  if (m_system_events) return;
  m_system_events = std::make_unique<SystemEvents>(ui(), [this](SystemEvent event) {
    if (setup().on_system_event) setup().on_system_event(event);
  });
}

Status Win32Shell::ready_for_windows() {
  if (!m_environment) return std::unexpected(std::string("the web view environment is not ready"));
  return {};
}

Status Win32Shell::open_window(std::unique_ptr<ShellWindow> window, WindowDescription description,
                               ShellWindow* owner) {
  window->shell = this;
  window->trusted_origin = description.trusted_origin;
  window->init_scripts = std::move(description.init_scripts);
  window->pending_address = window->local ? local_page_address(description.address) : description.address;

  ShellWindow* self = window.get();
  NativeWindowEvents events;
  events.close_requested = [this, self] {
    const bool allowed = setup().on_close_requested(self->label) == CloseDecision::allow;
    if (allowed) self->closing = true;
    return allowed;
  };
  events.resized = [self](RECT client) {
    if (self->controller) self->controller->put_Bounds(client);
  };
  // Keys typed after Alt+Tab, a taskbar click or a closed prompt reach the page, not the window.
  events.focused = [self] {
    if (self->controller) self->controller->MoveFocus(COREWEBVIEW2_MOVE_FOCUS_REASON_PROGRAMMATIC);
  };
  // Drop-down lists, input method windows and the find bar open where the page now is.
  events.moved = [self] {
    if (self->controller) self->controller->NotifyParentWindowPositionChanged();
  };
  events.colours_changed = [self] {
    if (self->controller) take_window_background(*self);
  };
  events.session_ending = [this] { end_session(); };
  events.destroyed = [this, self] {
    end_downloads(*this, self->label, true);
    // Owned windows go first, with their owner; each reports its own destruction. The window leaves
    // the list before its web view closes: Close's nested message loop runs work that looks windows
    // up (a notification's click), which must not find one half destroyed.
    ComPtr<ICoreWebView2Controller> controller = std::move(self->controller);
    const std::string label = self->label;
    remove_window(label);
    if (controller) controller->Close();
  };
  auto native = NativeWindow::create(description, owner ? owner->native->handle() : nullptr, std::move(events));
  if (!native) return std::unexpected(native.error());
  window->native = std::move(*native);
  add_window(std::move(window));
  make_web_view(*self);
  return {};
}

Status Win32Shell::show_window(ShellWindow& window) {
  if (window.closing) return std::unexpected("window " + window.label + " is closing");
  window.native->show();
  if (window.controller) window.controller->put_IsVisible(TRUE);
  return {};
}

Status Win32Shell::hide_window(ShellWindow& window) {
  if (window.controller) window.controller->put_IsVisible(FALSE);
  window.native->hide();
  return {};
}

Status Win32Shell::focus_window(ShellWindow& window) {
  if (window.closing) return std::unexpected("window " + window.label + " is closing");
  window.native->focus();
  if (window.controller) window.controller->MoveFocus(COREWEBVIEW2_MOVE_FOCUS_REASON_PROGRAMMATIC);
  return {};
}

Status Win32Shell::navigate_window(ShellWindow& window, std::string_view url) {
  if (!window.view) {
    window.pending_address = url;
    return {};
  }
  const HRESULT result = window.view->Navigate(platform::widen(url).c_str());
  if (FAILED(result)) return std::unexpected(web_view_error(result));
  return {};
}

Status Win32Shell::close_window(ShellWindow& window) {
  window.native->request_close();
  return {};
}

std::expected<Position, std::string> Win32Shell::window_client_position(ShellWindow& window) {
  return window.native->client_position();
}

std::expected<Size, std::string> Win32Shell::window_client_size(ShellWindow& window) {
  return window.native->client_size();
}

std::expected<Size, std::string> Win32Shell::window_outer_size(ShellWindow& window) {
  return window.native->outer_size();
}

Status Win32Shell::move_window(ShellWindow& window, Position outer_top_left) {
  window.native->move(outer_top_left);
  return {};
}

Status Win32Shell::evaluate_in_window(ShellWindow& window, std::string_view script) {
  if (!window.view) return std::unexpected(std::string("the web view is not ready"));
  const HRESULT result = window.view->ExecuteScript(platform::widen(script).c_str(), nullptr);
  if (FAILED(result)) return std::unexpected(web_view_error(result));
  return {};
}

std::expected<std::filesystem::path, std::string> Win32Shell::downloads_folder() {
  return platform::downloads_folder();
}

// Starting Explorer does not wait for it: the answer is there at once.
void Win32Shell::reveal_file(const std::filesystem::path& file, std::function<void(Status)> done) {
  done(platform::reveal_in_file_manager(file));
}

void Win32Shell::hand_to_default_handler(std::string_view url, std::function<void(Status)> done) {
  // As below, and the outcome goes to `done` once the hand-off has run.
  ui().post([address = std::string(url), done = std::move(done)] {
    const auto opened = platform::open_with_default_handler(address);
    if (!opened) std::cerr << "Could not open the system browser: " << opened.error() << std::endl;
    done(opened ? Status{} : Status(std::unexpected(opened.error())));
  });
}

Status Win32Shell::open_with_default_handler(std::string_view url) {
  // Asked for inside the web view's events (a navigation, a new window, a page's message): the
  // hand-off can block or show a dialog, with its own message loop, so it runs from the UI queue
  // once the event has returned.
  ui().post([address = std::string(url)] {
    if (auto opened = platform::open_with_default_handler(address); !opened)
      std::cerr << "Could not open the system browser: " << opened.error() << std::endl;
  });
  return {};
}

} // namespace desktop::win32

namespace desktop {

std::expected<std::unique_ptr<PlatformShell>, std::string> create_platform_shell(ShellSetup setup) {
  // Before the first window: the taskbar groups it under the pinned shortcut's id.
  if (auto id = win32::take_application_id(setup.context.app_id); !id)
    std::cerr << "Quorvale desktop: " << id.error() << std::endl;
  // The web view's objects live in this single-threaded apartment, on the UI thread.
  const HRESULT com = CoInitializeEx(nullptr, COINIT_APARTMENTTHREADED);
  auto loader = win32::WebViewLoader::load();
  std::string reason;
  if (FAILED(com)) reason = "COM could not be initialised: " + win32::web_view_error(com);
  else if (!loader) reason = loader.error();
  if (!reason.empty()) {
    // The caller writes the same text to standard error and ends the process.
    win32::show_startup_failure("Quorvale desktop could not start: " + reason);
    return std::unexpected(reason);
  }
  return std::make_unique<win32::Win32Shell>(std::move(setup), *loader);
}

} // namespace desktop
