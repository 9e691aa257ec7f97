// The Windows window shell: Win32 windows (native_window) each with one WebView2 controller, all
// on one web view environment, and the UI thread's message loop.
#pragma once

#include "desktop/platform_shell.hpp"
#include "shell/win32/com_ptr.hpp"
#include "shell/win32/native_window.hpp"
#include "shell/win32/navigation.hpp"
#include "shell/win32/ui_thread.hpp"
#include "shell/win32/webview_loader.hpp"

#include <WebView2.h>

#include <map>
#include <memory>
#include <optional>
#include <string>

namespace desktop::win32 {

class Win32Shell;

// One window with its web view. The web view arrives asynchronously after the window.
struct ShellWindow {
  Win32Shell* shell = nullptr;
  std::string label;
  bool local = false; // shows packed pages and carries the bridge
  std::unique_ptr<NativeWindow> native;
  ComPtr<ICoreWebView2Controller> controller;
  ComPtr<ICoreWebView2> view;
  WindowHandlers handlers;
  std::optional<std::string> language;
  std::vector<std::string> init_scripts;
  std::string pending_address; // navigated to once the web view exists
  NavigationState navigation;
  std::string error_page; // the page shown for the failed load in progress
};

class Win32Shell final : public PlatformShell {
public:
  Win32Shell(ShellSetup setup, WebViewLoader loader);
  ~Win32Shell() override;

  int run() override;

  Status build_window(WindowDescription description) override;
  bool window_exists(std::string_view label) override;
  Status show(std::string_view label) override;
  Status hide(std::string_view label) override;
  Status focus(std::string_view label) override;
  Status navigate(std::string_view label, std::string_view url) override;
  Status request_close(std::string_view label) override;
  std::expected<Position, std::string> client_position(std::string_view label) override;
  std::expected<Size, std::string> client_size(std::string_view label) override;
  std::expected<Size, std::string> outer_size(std::string_view label) override;
  Status move(std::string_view label, Position outer_top_left) override;
  Status evaluate_script(std::string_view label, std::string_view script) override;
  void request_exit(int status) override;
  bool run_on_ui_thread(const std::function<void()>& work) override;
  std::expected<std::filesystem::path, std::string> downloads_folder() override;
  Status open_with_default_handler(std::string_view url) override;
  Status reveal_file(const std::filesystem::path& file) override;

  // Used by the web view's event handlers.
  const ShellSetup& setup() const { return m_setup; }
  UiThread& ui() { return m_ui; }
  const std::string& content_security_policy() const { return m_content_security_policy; }
  ShellWindow* find(std::string_view label);

private:
  Status on_ui(const std::function<Status()>& operation);
  Status with_window(std::string_view label, const std::function<Status(ShellWindow&)>& operation);
  Status create_window(WindowDescription description);
  void start_web_view(ShellWindow& window);
  void web_view_ready(ShellWindow& window, ComPtr<ICoreWebView2Controller> controller);
  void startup_failed(const std::string& reason);
  // Closes every controller and releases the environment (at the end of run and in the destructor).
  void close_web_views();

  ShellSetup m_setup;
  WebViewLoader m_loader;
  UiThread m_ui;
  ComPtr<ICoreWebView2Environment> m_environment;
  std::string m_bridge_script;
  std::string m_content_security_policy;
  std::map<std::string, std::unique_ptr<ShellWindow>, std::less<>> m_windows;
  int m_exit_status = 0;
};

// The web view's events of one window: navigation, new windows, loads, the local origin, the
// bridge, downloads and full screen.
void connect_web_view_events(ShellWindow& window, ICoreWebView2Environment* environment);

// The page side of the bridge with this run's call key, and the SHA-256 source of a script.
std::string bridge_script_with_key(const std::string& call_key);
std::string sha256_source(const std::string& script);

// Shows a startup failure in a message box: a GUI program's standard error is seen by nobody
// unless it was redirected.
void show_startup_failure(const std::string& text);

} // namespace desktop::win32
