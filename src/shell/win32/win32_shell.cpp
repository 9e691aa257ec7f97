#include "shell/win32/win32_shell.hpp"

#include "desktop/config.hpp"
#include "desktop/platform.hpp"
#include "platform/windows/win_text.hpp"
#include "platform/windows/windows_services.hpp"
#include "shell/common/bridge_script.hpp"
#include "shell/win32/document_scripts.hpp"
#include "shell/win32/local_origin.hpp"
#include "shell/win32/notifications.hpp"
#include "shell/win32/permission_prompt.hpp"
#include "shell/win32/resources.hpp"
#include "shell/win32/ui_thread.hpp"

#include <algorithm>
#include <chrono>
#include <iostream>
#include <utility>
#include <vector>

namespace desktop::win32 {

void show_startup_failure(const std::string& text) {
  MessageBoxW(nullptr, platform::widen(text).c_str(), L"Quorvale", MB_OK | MB_ICONERROR);
}

namespace {

// The web view shows the window's background where no page has painted (older runtimes: white).
void take_window_background(ShellWindow& window) {
  if (auto colours = window.controller.as<ICoreWebView2Controller2>(IID_ICoreWebView2Controller2)) {
    const COLORREF colour = window.native->colours().background;
    colours->put_DefaultBackgroundColor(COREWEBVIEW2_COLOR{255, GetRValue(colour), GetGValue(colour), GetBValue(colour)});
  }
}

} // namespace

Win32Shell::Win32Shell(ShellSetup setup, WebViewLoader loader)
    : ShellBase(std::move(setup), std::make_unique<UiThread>()), m_loader(loader) {
  m_bridge_script =
      bridge_document_script(bridge_script_with_key(resources::bridge, this->setup().call_key), resources::relay);
  // The bridge travels as web messages: no network endpoint of its own.
  const std::string hashes[] = {sha256_source(m_bridge_script)};
  m_content_security_policy = this->setup().context.content_security_policy(hashes);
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
  windows().clear();
  m_environment.reset();
}

DesktopNotifications& Win32Shell::notifications() {
  if (!m_notifications) m_notifications = std::make_unique<DesktopNotifications>(*this);
  return *m_notifications;
}

void Win32Shell::browser_process_exited() {
  // Every web view reports the same loss; at the session's end the runtime goes with the rest.
  if (m_session_ending || std::exchange(m_browser_lost, true)) return;
  ui().post([this] { recover_browser_process(); });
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
    if (ShellWindow* window = find(label)) start_web_view(*window);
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
    m_permissions = std::make_unique<PermissionPolicy>(*folder / std::string(permission_file_name));
    m_permissions->load();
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
    return setup().on_close_requested(self->label) == CloseDecision::allow;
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
    if (self->controller) self->controller->Close();
    // Owned windows go first, with their owner; each reports its own destruction.
    const std::string label = self->label;
    remove_window(label);
  };
  auto native = NativeWindow::create(description, owner ? owner->native->handle() : nullptr, std::move(events));
  if (!native) return std::unexpected(native.error());
  window->native = std::move(*native);
  add_window(std::move(window));
  start_web_view(*self);
  return {};
}

void Win32Shell::start_web_view(ShellWindow& window) {
  const std::string label = window.label;
  HWND handle = window.native->handle();
  // A completion of an earlier request (made before the browser process was lost) may come after
  // the web view was asked for again: only the latest request's completion counts.
  const unsigned attempt = ++window.web_view_attempt;
  auto done = make_handler<ICoreWebView2CreateCoreWebView2ControllerCompletedHandler, HRESULT,
                           ICoreWebView2Controller*>(
      IID_ICoreWebView2CreateCoreWebView2ControllerCompletedHandler,
      [this, label, handle, attempt](HRESULT result, ICoreWebView2Controller* controller) -> HRESULT {
        if (m_session_ending) {
          if (controller) controller->Close();
          return S_OK;
        }
        ShellWindow* target = find(label);
        // The window may have closed meanwhile, another with its label taken its place, or its web
        // view been asked for again.
        const bool same = target && target->native && target->native->handle() == handle &&
                          target->web_view_attempt == attempt;
        // ERROR_INVALID_STATE is the runtime's passing failure (seen after it was ended by force):
        // worth one more try before the window goes.
        if (FAILED(result) && same && result == HRESULT_FROM_WIN32(ERROR_INVALID_STATE) &&
            !std::exchange(target->web_view_retried, true)) {
          if (controller) controller->Close();
          ui().post([this, label, handle] {
            ShellWindow* again = find(label);
            if (again && again->native && again->native->handle() == handle && !again->controller)
              start_web_view(*again);
          });
          return S_OK;
        }
        if (FAILED(result) || !controller || !same) {
          if (controller) controller->Close();
          if (same) web_view_failed(label, handle, web_view_error(FAILED(result) ? result : E_FAIL));
          return S_OK;
        }
        web_view_ready(*target, ComPtr<ICoreWebView2Controller>::ref(controller));
        return S_OK;
      });
  const HRESULT started = m_environment->CreateCoreWebView2Controller(handle, done.get());
  if (FAILED(started)) web_view_failed(label, handle, web_view_error(started));
}

void Win32Shell::web_view_failed(const std::string& label, HWND handle, const std::string& reason) {
  // Reported from the UI queue, outside the web view's handler that learnt of it.
  ui().post([this, label, handle, reason] {
    if (m_session_ending) return;
    ShellWindow* target = find(label);
    if (!target || !target->native || target->native->handle() != handle) return;
    const auto& startup = setup().context.windows;
    const bool startup_window =
        std::ranges::any_of(startup, [&](const WindowDescription& d) { return d.label == label; });
    if (startup_window) return startup_failed("no web view for window " + label + ": " + reason);
    // Gone without asking the close policy: the window did not fail by the user's choice. The update
    // prompt is work the user did not ask for: it goes silently, the other windows as they were.
    if (label == labels::update) {
      DestroyWindow(handle);
      return;
    }
    std::cerr << "Quorvale desktop: no web view for window " << label << ": " << reason << std::endl;
    DestroyWindow(handle);
    // The start page comes back and shows its error text, with its retry.
    if (startup.empty()) return;
    if (ShellWindow* launcher = find(startup.front().label); launcher && launcher != target) {
      (void)evaluate_in_window(*launcher, window_failed_script);
      (void)show_window(*launcher);
      (void)focus_window(*launcher);
    }
  });
}

namespace {

// What older runtimes lack (the later settings interfaces) stays as the runtime has it.
void apply_application_settings(const ComPtr<ICoreWebView2Settings>& settings, bool local) {
  // The zoom keys are off in every window (put_IsZoomControlEnabled): so is the pinch.
  if (auto pinch = settings.as<ICoreWebView2Settings5>(IID_ICoreWebView2Settings5))
    pinch->put_IsPinchZoomEnabled(FALSE);
  if (!local) return;
  // The local windows are the application's own: no reload, print, find or history keys, and no
  // browser menu on a right click.
  settings->put_AreDefaultContextMenusEnabled(FALSE);
  if (auto keys = settings.as<ICoreWebView2Settings3>(IID_ICoreWebView2Settings3))
    keys->put_AreBrowserAcceleratorKeysEnabled(FALSE);
}

} // namespace

void Win32Shell::web_view_ready(ShellWindow& window, ComPtr<ICoreWebView2Controller> controller) {
  window.controller = std::move(controller);
  if (const HRESULT got = window.controller->get_CoreWebView2(window.view.put()); FAILED(got) || !window.view)
    return web_view_failed(window.label, window.native->handle(), web_view_error(FAILED(got) ? got : E_NOINTERFACE));
  RECT client{};
  GetClientRect(window.native->handle(), &client);
  window.controller->put_Bounds(client);
  window.controller->put_IsVisible(IsWindowVisible(window.native->handle()));
  // In dark mode or high contrast the web view's own white does not flash up before a page paints.
  if (!window.native->default_colours()) take_window_background(window);

  ComPtr<ICoreWebView2Settings> settings;
  if (const HRESULT got = window.view->get_Settings(settings.put()); FAILED(got) || !settings)
    return web_view_failed(window.label, window.native->handle(), web_view_error(FAILED(got) ? got : E_NOINTERFACE));
  settings->put_IsZoomControlEnabled(FALSE);
  settings->put_AreDevToolsEnabled(FALSE);
  settings->put_AreHostObjectsAllowed(FALSE);
  // Only the local windows talk to the native side.
  settings->put_IsWebMessageEnabled(window.local ? TRUE : FALSE);
  apply_application_settings(settings, window.local);

  std::vector<std::string> scripts;
  if (window.local) scripts.push_back(m_bridge_script);
  for (const auto& script : window.init_scripts) scripts.push_back(top_level_only(script));
  connect_web_view_events(window, m_environment.get());
  // The first page loads once every script is registered: the start page calls the bridge at once.
  // A script that cannot be registered leaves the window without its bridge: its web view failed.
  struct Registration {
    std::size_t left = 0;
    bool failed = false;
  };
  auto registration = std::make_shared<Registration>(Registration{scripts.size() + 1, false});
  const auto script_registered = [this, label = window.label, view = window.view.get(),
                                  handle = window.native->handle(), registration](HRESULT result) {
    if (registration->failed) return;
    if (FAILED(result)) {
      registration->failed = true;
      return web_view_failed(label, handle, "a start-up script could not be registered: " + web_view_error(result));
    }
    if (--registration->left > 0) return;
    if (ShellWindow* target = find(label); target && target->view.get() == view)
      view->Navigate(platform::widen(target->pending_address).c_str());
  };
  for (const auto& script : scripts) {
    auto added = make_handler<ICoreWebView2AddScriptToExecuteOnDocumentCreatedCompletedHandler, HRESULT, LPCWSTR>(
        IID_ICoreWebView2AddScriptToExecuteOnDocumentCreatedCompletedHandler,
        [script_registered](HRESULT result, LPCWSTR) -> HRESULT {
          script_registered(result);
          return S_OK;
        });
    if (const HRESULT started = window.view->AddScriptToExecuteOnDocumentCreated(platform::widen(script).c_str(),
                                                                                 added.get());
        FAILED(started))
      script_registered(started);
  }
  script_registered(S_OK);
  if (window.native->takes_focus() && GetForegroundWindow() == window.native->handle())
    window.controller->MoveFocus(COREWEBVIEW2_MOVE_FOCUS_REASON_PROGRAMMATIC);
}

Status Win32Shell::show_window(ShellWindow& window) {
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
