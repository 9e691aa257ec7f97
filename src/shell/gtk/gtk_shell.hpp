// The GTK 3 + WebKitGTK window shell.
#pragma once

#include "shell/gtk/gobject_ptr.hpp"
#include "shell/gtk/prepared_view.hpp"
#include "shell/gtk/system_events.hpp"
#include "shell/gtk/web_app.hpp"
#include "desktop/crash_recovery.hpp"
#include "shell/common/navigation.hpp"
#include "shell/shell_base.hpp"

#include <gtk/gtk.h>
#include <webkit2/webkit2.h>

#include <chrono>
#include <functional>
#include <future>
#include <memory>
#include <string>
#include <string_view>

namespace desktop::gtk {

class GtkShell;
struct Responsiveness;

// One top-level window with its web view. Lives from its creation until GTK destroys the window.
struct ShellWindow : WindowBasics {
  GtkShell* shell = nullptr;
  GtkWindow* window = nullptr; // owned by GTK's toplevel list
  WebKitWebView* view = nullptr;
  std::string trusted_origin; // see WindowDescription
  NavigationState navigation;      // whether the shell's error page is being loaded
  std::string error_page_retry;    // the address the error page's "Try again" loads
  ErrorPageCause error_page_cause = ErrorPageCause::unreachable; // why the error page shows
  CrashHistory crashes;            // of the window's web process
  // The service window's watch on its page's responsiveness (responsiveness.cpp), or null.
  std::shared_ptr<Responsiveness> responsiveness;
  // The shell ends the web process itself to load the page again in a new one: that end is no crash.
  bool replacing_web_process = false;
};

class GtkShell final : public ShellBase<ShellWindow> {
public:
  // `sandbox_probe` answers whether the web process sandbox can run (see sandbox.hpp); it runs
  // while GTK starts.
  GtkShell(ShellSetup setup, std::future<std::optional<std::string>> sandbox_probe);
  ~GtkShell() override;

  int run() override;

  std::expected<std::filesystem::path, std::string> downloads_folder() override;
  Status open_with_default_handler(std::string_view url) override;
  void reveal_file(const std::filesystem::path& file, std::function<void(Status)> done) override;

  // Used by the window and scheme callbacks.
  const std::string& content_security_policy() const { return m_content_security_policy; }
  const std::string& bridge_script() const { return m_bridge_script; }
  using ShellBase::find;
  ShellWindow* find(WebKitWebView* view);
  WebAppServices& web_app() { return *m_web_app; }
  void watch_system_events() override;
  // The web processes refuse top-level requests off the service before they are made
  // (navigation.hpp): the windows let a frame's own navigations through.
  bool top_level_decided_in_web_process() const { return m_navigation_extension; }

  // The seam of the test driver (tests/e2e/driver.cpp): called on the UI thread with each new
  // window once its web view stands, before its first load.
  void observe_new_windows(std::function<void(ShellWindow&)> observer) { m_window_observer = std::move(observer); }

private:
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

  // The window's web view with its scripts, settings and handlers (web_view.cpp), set in
  // `window.view`: a floating reference for its container, or, for the prepared view, one already
  // held by the window it comes with (set in `toplevel`).
  void make_web_view(ShellWindow& window, const WindowDescription& description, GtkWindow*& toplevel);

  GObjectPtr<WebKitWebContext> m_context;
  std::string m_content_security_policy;
  std::string m_bridge_script;
  PreparedView m_prepared_view; // for the next window on an external address
  bool m_navigation_extension = false;
  std::unique_ptr<WebAppServices> m_web_app;
  std::unique_ptr<SystemEvents> m_system_events;
  std::function<void(ShellWindow&)> m_window_observer;
  GMainLoop* m_loop = nullptr;
};

} // namespace desktop::gtk
