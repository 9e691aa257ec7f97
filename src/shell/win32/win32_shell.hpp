// The Windows window shell: Win32 windows (native_window) each with one WebView2 controller, all
// on one web view environment, and the UI thread's message loop.
#pragma once

#include "desktop/crash_recovery.hpp"
#include "desktop/permissions/policy.hpp"
#include "shell/common/navigation.hpp"
#include "shell/shell_base.hpp"
#include "shell/win32/com_ptr.hpp"
#include "shell/win32/native_window.hpp"
#include "shell/win32/system_events.hpp"
#include "shell/win32/webview_loader.hpp"

#include <WebView2.h>

#include <map>
#include <memory>
#include <optional>
#include <string>
#include <vector>

namespace desktop::win32 {

class Win32Shell;

// One window with its web view. The web view arrives asynchronously after the window.
struct Responsiveness;

struct ShellWindow : WindowBasics {
  Win32Shell* shell = nullptr;
  std::unique_ptr<NativeWindow> native;
  ComPtr<ICoreWebView2Controller> controller;
  ComPtr<ICoreWebView2> view;
  std::vector<std::string> init_scripts;
  std::string pending_address; // navigated to once the web view exists
  NavigationState navigation;
  std::string error_page;       // the page shown for the failed load in progress
  std::string error_page_retry; // the address its "Try again" loads
  CrashHistory crashes;         // of the web view's page process
  ErrorPageCause error_page_cause = ErrorPageCause::unreachable; // why the error page shows
  std::string trusted_origin;   // the web application's origin (permissions, notifications), or empty
  // The page the web view last began to show: what it shows again if it has to be made anew (a web
  // view whose browser process is gone cannot be asked).
  std::string shown_address;
  unsigned web_view_attempt = 0; // the latest request for its web view
  // Its close was let through: it is being destroyed (with what it owns, whose web views close
  // meanwhile and run Close's nested message loop), and is brought back no more.
  bool closing = false;
  bool web_view_retried = false; // a passing failure to make it was tried once more
  // The service window's watch on its page's responsiveness (responsiveness.cpp), or null.
  std::shared_ptr<Responsiveness> responsiveness;
};

class DesktopNotifications;

class Win32Shell final : public ShellBase<ShellWindow> {
public:
  Win32Shell(ShellSetup setup, WebViewLoader loader);
  ~Win32Shell() override;

  int run() override;

  std::expected<std::filesystem::path, std::string> downloads_folder() override;
  Status open_with_default_handler(std::string_view url) override;
  void hand_to_default_handler(std::string_view url, std::function<void(Status)> done) override;
  void reveal_file(const std::filesystem::path& file, std::function<void(Status)> done) override;

  // Used by the web view's event handlers.
  const std::string& content_security_policy() const { return m_content_security_policy; }
  DesktopNotifications& notifications();
  // The web view's browser process is gone, and every web view with it: reported by each web view's
  // ProcessFailed, dealt with once, after the event (crash_recovery.cpp).
  void browser_process_exited();
  // The user's session ends: every web view closes now, while the system waits, and the client ends
  // with status 0; from here on nothing is made again and no message box is shown.
  void end_session();
  // Starts listening to the system's resume and network reports (once; while no error page has been
  // shown nothing needs them).
  void watch_system_events() override;

private:
  Status ready_for_windows() override;
  Status open_window(std::unique_ptr<ShellWindow> window, WindowDescription description, ShellWindow* owner) override;
  Status show_window(ShellWindow& window) override;
  Status hide_window(ShellWindow& window) override;
  Status focus_window(ShellWindow& window) override;
  Status navigate_window(ShellWindow& window, std::string_view url) override;
  Status close_window(ShellWindow& window) override;
  std::expected<Position, std::string> window_client_position(ShellWindow& window) override;
  std::expected<Size, std::string> window_client_size(ShellWindow& window) override;
  std::expected<Size, std::string> window_outer_size(ShellWindow& window) override;
  Status move_window(ShellWindow& window, Position outer_top_left) override;
  Status evaluate_in_window(ShellWindow& window, std::string_view script) override;
  void quit_loop() override;
  void start_timer(std::chrono::milliseconds delay, std::function<void()> expired) override;
  std::string local_page_address(std::string_view page) const override;
  void load_error_page(ShellWindow& window, std::string html, const std::string& address) override;

  // The window's web view: made, its handlers attached and its first page loaded (web_view.cpp).
  void make_web_view(ShellWindow& window);
  void web_view_ready(ShellWindow& window, ComPtr<ICoreWebView2Controller> controller);
  void web_view_failed(const std::string& label, HWND handle, const std::string& reason);
  // A controller nobody uses (it came too late, or for a window that went) is closed from the UI
  // queue: inside the completion handler that brought it, Close's nested message loop would
  // re-enter the web view. Those still waiting are closed with the rest at the end.
  void close_later(ICoreWebView2Controller* controller);
  void close_unused_controllers();
  void startup_failed(const std::string& reason);
  // Reports every decision on standard error when the environment asks for it (the tests' seam).
  void report_decisions_when_asked();
  // Closes every controller and releases the environment (at the end of run and in the destructor).
  void close_web_views();
  // Makes the environment and every window's web view again after the browser process was lost,
  // each window on the page it showed; a second loss soon after ends the client (crash_recovery.cpp).
  void recover_browser_process();
  void recreate_web_views(std::expected<ComPtr<ICoreWebView2Environment>, std::string> environment);

  WebViewLoader m_loader;
  ComPtr<ICoreWebView2Environment> m_environment;
  std::string m_bridge_script;
  std::string m_content_security_policy;
  std::filesystem::path m_profile_folder;
  std::unique_ptr<DesktopNotifications> m_notifications;
  std::vector<ComPtr<ICoreWebView2Controller>> m_closing; // controllers close_later will close
  BrowserLossHistory m_browser_losses;
  std::unique_ptr<SystemEvents> m_system_events;
  bool m_browser_lost = false; // until the web views are made again
  bool m_session_ending = false;
};

// Shows a startup failure in a message box: a GUI program's standard error is seen by nobody
// unless it was redirected.
void show_startup_failure(const std::string& text);

} // namespace desktop::win32
