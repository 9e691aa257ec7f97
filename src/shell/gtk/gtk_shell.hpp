// The GTK 3 + WebKitGTK window shell.
#pragma once

#include "shell/gtk/gobject_ptr.hpp"
#include "shell/gtk/prepared_view.hpp"
#include "shell/gtk/ui_thread.hpp"
#include "shell/gtk/web_app.hpp"
#include "desktop/platform_shell.hpp"

#include <gtk/gtk.h>
#include <webkit2/webkit2.h>

#include <chrono>
#include <future>
#include <map>
#include <memory>
#include <string>

namespace desktop::gtk {

class GtkShell;

// One top-level window with its web view. Lives from its creation until GTK destroys the window.
struct ShellWindow {
  GtkShell* shell = nullptr;
  std::string label;
  bool local = false; // shows packed pages and carries the bridge
  GtkWindow* window = nullptr; // owned by GTK's toplevel list
  WebKitWebView* view = nullptr;
  WindowHandlers handlers;
  std::optional<std::string> language;
  std::string trusted_origin; // see WindowDescription
  bool load_failed = false;        // the load in progress has failed
  bool loading_error_page = false; // the shell's error page is being loaded
  std::string error_page_retry;    // the address the error page's "Try again" loads
  std::optional<std::chrono::steady_clock::time_point> last_web_process_end;
};

class GtkShell final : public PlatformShell {
public:
  // `sandbox_probe` answers whether the web process sandbox can run (see sandbox.hpp); it runs
  // while GTK starts.
  GtkShell(ShellSetup setup, std::future<std::optional<std::string>> sandbox_probe);
  ~GtkShell() override;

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
  void reveal_file(const std::filesystem::path& file, std::function<void(Status)> done) override;

  // Runs an async function body in the main world of a window's page and hands its result as JSON
  // (or the error's text) to `done` on the UI thread. This is how the test driver reads pages.
  void call_page_function(std::string_view label, std::string body, std::function<void(bool, std::string)> done);

  // Used by the window and scheme callbacks.
  const ShellSetup& setup() const { return m_setup; }
  UiThread& ui() { return m_ui; }
  const std::string& content_security_policy() const { return m_content_security_policy; }
  void forget_window(const std::string& label) { m_windows.erase(label); }
  ShellWindow* find(std::string_view label);
  ShellWindow* find(WebKitWebView* view);
  WebAppServices& web_app() { return *m_web_app; }

private:
  Status on_ui(const std::function<Status()>& operation);
  Status with_window(std::string_view label, const std::function<Status(ShellWindow&)>& operation);
  template <class T>
  std::expected<T, std::string> read_geometry(std::string_view label, const std::function<T(GdkWindow*, int)>& read);
  Status create_window(WindowDescription description);
  WebKitWebView* make_view(ShellWindow& window, const WindowDescription& description, GtkWindow*& toplevel);

  ShellSetup m_setup;
  UiThread m_ui;
  GObjectPtr<WebKitWebContext> m_context;
  std::string m_content_security_policy;
  std::string m_bridge_script;
  std::map<std::string, std::unique_ptr<ShellWindow>, std::less<>> m_windows;
  PreparedView m_prepared_view; // for the next window on an external address
  std::unique_ptr<WebAppServices> m_web_app;
  GMainLoop* m_loop = nullptr;
  int m_exit_status = 0;
};

} // namespace desktop::gtk
