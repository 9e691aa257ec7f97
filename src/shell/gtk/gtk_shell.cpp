#include "shell/gtk/gtk_shell.hpp"

#include "desktop/config.hpp"
#include "desktop/packed_pages.hpp"
#include "desktop/platform.hpp"
#include "platform/linux/reveal_gio.hpp"
#include "shell/callback_barrier.hpp"
#include "shell/common/bridge_script.hpp"
#include "shell/gtk/bridge_channel.hpp"
#include "shell/gtk/downloads.hpp"
#include "shell/gtk/navigation.hpp"
#include "shell/gtk/page_scheme.hpp"
#include "shell/gtk/resources.hpp"
#include "shell/gtk/sandbox.hpp"
#include "shell/gtk/ui_thread.hpp"

#include "quorvale/build_config.hpp"

#include <algorithm>
#include <cstdint>
#include <future>
#include <iostream>
#include <system_error>

namespace desktop::gtk {

namespace {

void set_default_icon(std::span<const PackedPage> pages) {
  const PackedPage* icon = nullptr;
  for (const auto& page : pages)
    if (page.key == "/icon.png") icon = &page;
  if (!icon) return;
  const auto png = platform::decompress_page(icon->packed, icon->size);
  if (!png) return;
  GObjectPtr<GdkPixbufLoader> loader = GObjectPtr<GdkPixbufLoader>::adopt(gdk_pixbuf_loader_new());
  const bool written = gdk_pixbuf_loader_write(loader.get(), reinterpret_cast<const guchar*>(png->data()),
                                               png->size(), nullptr);
  // Closed in every case: a loader released unclosed complains on standard error.
  const bool loaded = gdk_pixbuf_loader_close(loader.get(), nullptr) && written;
  // Without the icon the windows have none of their own; startup goes on.
  if (loaded)
    if (GdkPixbuf* pixbuf = gdk_pixbuf_loader_get_pixbuf(loader.get())) gtk_window_set_default_icon(pixbuf);
}

GObjectPtr<WebKitWebContext> make_web_context(const std::string& app_id) {
  const std::string data = std::string(g_get_user_data_dir()) + "/" + app_id;
  const std::string cache = std::string(g_get_user_cache_dir()) + "/" + app_id;
  auto manager = GObjectPtr<WebKitWebsiteDataManager>::adopt(webkit_website_data_manager_new(
      "base-data-directory", data.c_str(), "base-cache-directory", cache.c_str(), nullptr));
  // The service's sign-in lives in its cookies: they are kept on disk like the rest of the profile.
  const std::string cookies = data + "/cookies.sqlite";
  webkit_cookie_manager_set_persistent_storage(webkit_website_data_manager_get_cookie_manager(manager.get()),
                                               cookies.c_str(), WEBKIT_COOKIE_PERSISTENT_STORAGE_SQLITE);
  return GObjectPtr<WebKitWebContext>::adopt(webkit_web_context_new_with_website_data_manager(manager.get()));
}

} // namespace

GtkShell::GtkShell(ShellSetup setup, std::future<std::optional<std::string>> sandbox_probe)
    : ShellBase(std::move(setup), std::make_unique<UiThread>()) {
  m_context = make_web_context(this->setup().context.app_id);
  enable_web_sandbox(m_context.get(), sandbox_probe.get());
  if (const auto extension = find_navigation_extension()) {
    use_navigation_extension(m_context.get(), *extension, std::string(build::service_origin));
    m_navigation_extension = true;
    g_debug("web processes load the navigation extension from %s", extension->c_str());
  } else {
    // An incomplete install: the window keeps the page safe, but embeds cannot take a user's click.
    std::cerr << "Quorvale desktop: the web-process extension is missing; "
                 "links and forms inside embedded frames open in the browser" << std::endl;
  }
  register_page_scheme(m_context.get(), *this);
  m_bridge_script = bridge_script_with_key(resources::bridge, this->setup().call_key);
  // The bridge travels as script messages: no network endpoint of its own.
  m_content_security_policy = this->setup().context.content_security_policy(bridge_script_hashes(m_bridge_script));
  connect_downloads(m_context.get(), *this);
  m_web_app = std::make_unique<WebAppServices>(*this, m_context.get());
}

GtkShell::~GtkShell() {
  if (m_loop) g_main_loop_unref(m_loop);
}

int GtkShell::run() {
  m_loop = g_main_loop_new(nullptr, FALSE);
  // The windows of the configuration are created once the loop runs.
  g_idle_add_full(
      G_PRIORITY_DEFAULT,
      [](gpointer data) -> gboolean {
        auto& shell = *static_cast<GtkShell*>(data);
        const bool created_all = guarded("creating the first windows", [&] {
          shell.create_startup_windows();
          // The service window comes next: its web view and connection get ready while the start page loads.
          shell.m_prepared_view.prepare(shell.m_context.get(), std::string(build::service_origin));
          // What the first windows do not wait for is done while their web processes start.
          set_default_icon(shell.setup().context.packed_pages);
        });
        if (!created_all) shell.request_exit(startup_failure_status);
        return G_SOURCE_REMOVE;
      },
      this, nullptr);
  g_main_loop_run(m_loop);
  return loop_ended();
}

void GtkShell::quit_loop() {
  if (m_loop) g_main_loop_quit(m_loop);
}

void GtkShell::start_timer(std::chrono::milliseconds delay, std::function<void()> expired) {
  using Expired = std::function<void()>;
  g_timeout_add_full(
      G_PRIORITY_DEFAULT, static_cast<guint>(std::max<std::int64_t>(0, delay.count())),
      [](gpointer data) -> gboolean {
        guarded("timer", [&] { (*static_cast<Expired*>(data))(); });
        return G_SOURCE_REMOVE;
      },
      new Expired(std::move(expired)), [](gpointer data) { delete static_cast<Expired*>(data); });
}

void GtkShell::watch_system_events() {
  if (m_system_events) return;
  m_system_events = std::make_unique<SystemEvents>([this](SystemEvent event) {
    if (setup().on_system_event) setup().on_system_event(event);
  });
}

std::string GtkShell::local_page_address(std::string_view page) const { return local_page_url(page); }

ShellWindow* GtkShell::find(WebKitWebView* view) {
  for (auto& [label, window] : windows())
    if (window->view == view) return window.get();
  return nullptr;
}

Status GtkShell::show_window(ShellWindow& window) {
  gtk_widget_show(GTK_WIDGET(window.window));
  g_debug("window %s shown", window.label.c_str());
  return {};
}

Status GtkShell::hide_window(ShellWindow& window) {
  gtk_widget_hide(GTK_WIDGET(window.window));
  g_debug("window %s hidden", window.label.c_str());
  return {};
}

Status GtkShell::focus_window(ShellWindow& window) {
  gtk_window_present(window.window);
  gtk_widget_grab_focus(GTK_WIDGET(window.view));
  return {};
}

Status GtkShell::navigate_window(ShellWindow& window, std::string_view url) {
  webkit_web_view_load_uri(window.view, std::string(url).c_str());
  return {};
}

Status GtkShell::close_window(ShellWindow& window) {
  // GTK sends no close request to a window that was never realized, as a hidden one may be.
  gtk_widget_realize(GTK_WIDGET(window.window));
  gtk_window_close(window.window);
  return {};
}

namespace {

// Reads a window's geometry in physical pixels: `read` gets the realized native window and its scale.
template <class T, class Read>
std::expected<T, std::string> read_native(ShellWindow& window, Read read) {
  gtk_widget_realize(GTK_WIDGET(window.window));
  GdkWindow* gdk = gtk_widget_get_window(GTK_WIDGET(window.window));
  if (!gdk) return std::unexpected(std::string("window has no native window"));
  return read(gdk, gdk_window_get_scale_factor(gdk));
}

} // namespace

std::expected<Position, std::string> GtkShell::window_client_position(ShellWindow& window) {
  return read_native<Position>(window, [](GdkWindow* gdk, int scale) {
    Position origin;
    gdk_window_get_origin(gdk, &origin.x, &origin.y);
    return Position{origin.x * scale, origin.y * scale};
  });
}

std::expected<Size, std::string> GtkShell::window_client_size(ShellWindow& window) {
  return read_native<Size>(window, [](GdkWindow* gdk, int scale) {
    return Size{gdk_window_get_width(gdk) * scale, gdk_window_get_height(gdk) * scale};
  });
}

std::expected<Size, std::string> GtkShell::window_outer_size(ShellWindow& window) {
  return read_native<Size>(window, [](GdkWindow* gdk, int scale) {
    GdkRectangle frame{};
    gdk_window_get_frame_extents(gdk, &frame);
    // The native window's size can lag behind GTK's: one realized while hidden may still be 1 x 1
    // (its size is set when it is first shown), and a toplevel's size is known only once the X
    // server's configure event has come back, so a read just after showing it can give 1 x 1 too.
    // A window is never smaller than the size GTK asks for it (the fixed size of a window that
    // cannot be resized), nor its frame smaller than the window.
    GtkRequisition least{};
    gpointer widget = nullptr;
    gdk_window_get_user_data(gdk, &widget);
    if (widget && GTK_IS_WINDOW(widget)) gtk_widget_get_preferred_size(GTK_WIDGET(widget), &least, nullptr);
    return Size{std::max({frame.width, gdk_window_get_width(gdk), least.width}) * scale,
                std::max({frame.height, gdk_window_get_height(gdk), least.height}) * scale};
  });
}

Status GtkShell::move_window(ShellWindow& window, Position outer_top_left) {
  const int scale = gtk_widget_get_scale_factor(GTK_WIDGET(window.window));
  gtk_window_move(window.window, outer_top_left.x / scale, outer_top_left.y / scale);
  return {};
}

Status GtkShell::evaluate_in_window(ShellWindow& window, std::string_view script) {
  webkit_web_view_evaluate_javascript(window.view, script.data(), static_cast<gssize>(script.size()), nullptr,
                                      nullptr, nullptr, nullptr, nullptr);
  return {};
}

std::expected<std::filesystem::path, std::string> GtkShell::downloads_folder() {
  if (const char* folder = g_get_user_special_dir(G_USER_DIRECTORY_DOWNLOAD)) return std::filesystem::path(folder);
  // Without a configured folder, the conventional one in the home folder.
  if (const char* home = g_get_home_dir()) return std::filesystem::path(home) / "Downloads";
  return std::unexpected(std::string("the Downloads folder is unknown"));
}

Status GtkShell::open_with_default_handler(std::string_view url) {
  GError* error = nullptr;
  const std::string address(url);
  if (g_app_info_launch_default_for_uri(address.c_str(), nullptr, &error)) return {};
  std::string message = error ? error->message : "unknown error";
  g_clear_error(&error);
  return std::unexpected(message);
}

// The file manager is asked from the UI thread's event loop, whose iterations its answer joins.
void GtkShell::reveal_file(const std::filesystem::path& file, std::function<void(Status)> done) {
  ui().post([file, done = std::move(done)]() mutable { platform::reveal_in_file_manager_async(file, std::move(done)); });
}

} // namespace desktop::gtk

namespace desktop {

std::expected<std::unique_ptr<PlatformShell>, std::string> create_platform_shell(ShellSetup setup) {
  // Docks and task switchers match windows to the installed desktop file by this name: the Wayland
  // app id, and on X11 both halves of WM_CLASS (the desktop file's StartupWMClass).
  g_set_prgname(setup.context.app_id.c_str());
  // GTK 3 cannot place a window on Wayland, and the downloads window has to sit in its corner: the
  // client runs through XWayland where there is one, and on Wayland itself only where there is none.
  gdk_set_allowed_backends("x11,wayland");
  // Trying bubblewrap takes about as long as starting a small program: it runs beside GTK's start.
  std::future<std::optional<std::string>> sandbox_probe;
  try {
    sandbox_probe = std::async(std::launch::async, gtk::web_sandbox_unavailable_reason);
  } catch (const std::system_error&) {
    // No thread to spare: the probe runs when its answer is needed.
    sandbox_probe = std::async(std::launch::deferred, gtk::web_sandbox_unavailable_reason);
  }
  if (!gtk_init_check(nullptr, nullptr)) return std::unexpected(std::string("cannot open the display"));
  gdk_set_program_class(setup.context.app_id.c_str());
  return std::make_unique<gtk::GtkShell>(std::move(setup), std::move(sandbox_probe));
}

} // namespace desktop
