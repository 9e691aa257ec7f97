#include "shell/gtk/gtk_shell.hpp"

#include "desktop/packed_pages.hpp"
#include "desktop/platform.hpp"
#include "platform/linux/reveal_gio.hpp"
#include "shell/callback_barrier.hpp"
#include "shell/gtk/bridge_channel.hpp"
#include "shell/gtk/downloads.hpp"
#include "shell/gtk/page_scheme.hpp"
#include "shell/gtk/sandbox.hpp"


#include <algorithm>
#include <future>
#include <iostream>
#include <system_error>

#undef G_LOG_DOMAIN
#define G_LOG_DOMAIN "Quorvale"

namespace desktop::gtk {

namespace {

constexpr std::string_view loop_ended = "the event loop has ended";

std::string no_window(std::string_view label) { return "window not found: " + std::string(label); }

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

void report_page_function_result(GObject* source, GAsyncResult* result,
                                 const std::function<void(bool, std::string)>& finish) {
  GError* error = nullptr;
  JSCValue* value = webkit_web_view_call_async_javascript_function_finish(WEBKIT_WEB_VIEW(source), result, &error);
  if (!value) {
    std::string message = error ? error->message : "script failed";
    g_clear_error(&error);
    return finish(false, message);
  }
  auto owned = GObjectPtr<JSCValue>::adopt(value);
  char* json = jsc_value_to_json(value, 0);
  std::string text = json ? json : "null";
  g_free(json);
  finish(true, text);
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
    : m_setup(std::move(setup)) {
  m_context = make_web_context(m_setup.context.app_id);
  enable_web_sandbox(m_context.get(), sandbox_probe.get());
  register_page_scheme(m_context.get(), *this);
  m_bridge_script = bridge_script_with_key(m_setup.call_key);
  // The bridge travels as script messages: no network endpoint of its own.
  m_content_security_policy = m_setup.context.content_security_policy(bridge_script_hashes(m_bridge_script), {});
  connect_download_signals(m_context.get(), *this);
  m_web_app = std::make_unique<WebAppServices>(*this, m_context.get(),
                                               std::filesystem::path(g_get_user_data_dir()) / m_setup.context.app_id);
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
          for (auto& description : shell.m_setup.context.windows) {
            if (auto created = shell.create_window(description); !created) {
              std::cerr << "Quorvale desktop could not create window " << description.label << ": "
                        << created.error() << std::endl;
              shell.request_exit(101);
            }
          }
          if (!shell.m_setup.context.prepared_origin.empty())
            shell.m_prepared_view.prepare(shell.m_context.get(), shell.m_setup.context.prepared_origin);
          // What the first windows do not wait for is done while their web processes start.
          set_default_icon(shell.m_setup.context.packed_pages);
          shell.m_web_app->prepare_spelling();
        });
        if (!created_all) shell.request_exit(101);
        return G_SOURCE_REMOVE;
      },
      this, nullptr);
  g_main_loop_run(m_loop);
  m_ui.stop();
  return m_exit_status;
}

void GtkShell::request_exit(int status) {
  m_ui.post([this, status] {
    m_exit_status = status;
    // From here on no work reaches windows that are about to go.
    m_ui.stop();
    if (m_loop) g_main_loop_quit(m_loop);
  });
}

bool GtkShell::run_on_ui_thread(const std::function<void()>& work) { return m_ui.run_and_wait(work); }

Status GtkShell::on_ui(const std::function<Status()>& operation) {
  Status result = std::unexpected(std::string(loop_ended));
  if (!m_ui.run_and_wait([&] { result = operation(); })) return std::unexpected(std::string(loop_ended));
  return result;
}

Status GtkShell::with_window(std::string_view label, const std::function<Status(ShellWindow&)>& operation) {
  return on_ui([&]() -> Status {
    ShellWindow* window = find(label);
    if (!window) return std::unexpected(no_window(label));
    return operation(*window);
  });
}

ShellWindow* GtkShell::find(std::string_view label) {
  const auto it = m_windows.find(label);
  return it == m_windows.end() ? nullptr : it->second.get();
}

ShellWindow* GtkShell::find(WebKitWebView* view) {
  for (auto& [label, window] : m_windows)
    if (window->view == view) return window.get();
  return nullptr;
}

Status GtkShell::build_window(WindowDescription description) {
  return on_ui([&] { return create_window(std::move(description)); });
}

bool GtkShell::window_exists(std::string_view label) {
  bool exists = false;
  m_ui.run_and_wait([&] { exists = find(label) != nullptr; });
  return exists;
}

Status GtkShell::show(std::string_view label) {
  return with_window(label, [](ShellWindow& window) -> Status {
    gtk_widget_show(GTK_WIDGET(window.window));
    g_debug("window %s shown", window.label.c_str());
    return {};
  });
}

Status GtkShell::hide(std::string_view label) {
  return with_window(label, [](ShellWindow& window) -> Status {
    gtk_widget_hide(GTK_WIDGET(window.window));
    g_debug("window %s hidden", window.label.c_str());
    return {};
  });
}

Status GtkShell::focus(std::string_view label) {
  return with_window(label, [](ShellWindow& window) -> Status {
    gtk_window_present(window.window);
    gtk_widget_grab_focus(GTK_WIDGET(window.view));
    return {};
  });
}

Status GtkShell::navigate(std::string_view label, std::string_view url) {
  return with_window(label, [url = std::string(url)](ShellWindow& window) -> Status {
    webkit_web_view_load_uri(window.view, url.c_str());
    return {};
  });
}

Status GtkShell::request_close(std::string_view label) {
  return with_window(label, [](ShellWindow& window) -> Status {
    // GTK sends no close request to a window that was never realized, as a hidden one may be.
    gtk_widget_realize(GTK_WIDGET(window.window));
    gtk_window_close(window.window);
    return {};
  });
}

namespace {

GdkWindow* realized(ShellWindow& window) {
  gtk_widget_realize(GTK_WIDGET(window.window));
  return gtk_widget_get_window(GTK_WIDGET(window.window));
}

} // namespace

// Reads a window's geometry in physical pixels: `read` gets the native window and its scale.
template <class T>
std::expected<T, std::string> GtkShell::read_geometry(std::string_view label,
                                                      const std::function<T(GdkWindow*, int)>& read) {
  T value{};
  auto done = with_window(label, [&](ShellWindow& window) -> Status {
    GdkWindow* gdk = realized(window);
    if (!gdk) return std::unexpected(std::string("window has no native window"));
    value = read(gdk, gdk_window_get_scale_factor(gdk));
    return {};
  });
  if (!done) return std::unexpected(done.error());
  return value;
}

std::expected<Position, std::string> GtkShell::client_position(std::string_view label) {
  return read_geometry<Position>(label, [](GdkWindow* gdk, int scale) {
    Position origin;
    gdk_window_get_origin(gdk, &origin.x, &origin.y);
    return Position{origin.x * scale, origin.y * scale};
  });
}

std::expected<Size, std::string> GtkShell::client_size(std::string_view label) {
  return read_geometry<Size>(label, [](GdkWindow* gdk, int scale) {
    return Size{gdk_window_get_width(gdk) * scale, gdk_window_get_height(gdk) * scale};
  });
}

std::expected<Size, std::string> GtkShell::outer_size(std::string_view label) {
  return read_geometry<Size>(label, [](GdkWindow* gdk, int scale) {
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

Status GtkShell::move(std::string_view label, Position outer_top_left) {
  return with_window(label, [outer_top_left](ShellWindow& window) -> Status {
    const int scale = gtk_widget_get_scale_factor(GTK_WIDGET(window.window));
    gtk_window_move(window.window, outer_top_left.x / scale, outer_top_left.y / scale);
    return {};
  });
}

Status GtkShell::evaluate_script(std::string_view label, std::string_view script) {
  return with_window(label, [script = std::string(script)](ShellWindow& window) -> Status {
    webkit_web_view_evaluate_javascript(window.view, script.c_str(), static_cast<gssize>(script.size()), nullptr,
                                        nullptr, nullptr, nullptr, nullptr);
    return {};
  });
}

void GtkShell::call_page_function(std::string_view label, std::string body,
                                  std::function<void(bool, std::string)> done) {
  m_ui.post([this, label = std::string(label), body = std::move(body), done = std::move(done)]() mutable {
    ShellWindow* window = find(label);
    if (!window) return done(false, no_window(label));
    auto* callback = new std::function<void(bool, std::string)>(std::move(done));
    webkit_web_view_call_async_javascript_function(
        window->view, body.c_str(), static_cast<gssize>(body.size()), nullptr, nullptr, nullptr, nullptr,
        [](GObject* source, GAsyncResult* result, gpointer data) {
          std::unique_ptr<std::function<void(bool, std::string)>> finish(
              static_cast<std::function<void(bool, std::string)>*>(data));
          guarded("page function result", [&] { report_page_function_result(source, result, *finish); });
        },
        callback);
  });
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
  m_ui.post([file, done = std::move(done)]() mutable { platform::reveal_in_file_manager_async(file, std::move(done)); });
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
