// Downloads: WebKit's download signals turned into the shell base's download start and end.
#include "shell/gtk/downloads.hpp"

#include "desktop/downloads/names.hpp"
#include "shell/callback_barrier.hpp"

namespace desktop::gtk {

namespace {

struct Tracked {
  GtkShell* shell;
  std::string label;
  std::string url;
  bool accepted = false;
  bool failed = false;
};

ShellWindow* window_of(const Tracked& tracked) { return tracked.shell->find(tracked.label); }

// The address of the page the window shows now, not the file's.
std::optional<std::string> page_url(ShellWindow* window) {
  const char* uri = window ? webkit_web_view_get_uri(window->view) : nullptr;
  if (!uri) return std::nullopt;
  return std::string(uri);
}

// The destination the shell base chose for the name WebKit suggests, or nothing when the download
// is refused (the base reports it).
std::optional<std::filesystem::path> chosen_destination(const char* suggested_name, Tracked* tracked) {
  ShellWindow* window = window_of(*tracked);
  if (!window) return std::nullopt;
  auto start = tracked->shell->download_starting(*window, tracked->url, page_url(window),
                                                 path_from_text(suggested_name ? suggested_name : ""));
  if (!start.allowed) return std::nullopt;
  return std::move(start.destination);
}

gboolean on_decide_destination(WebKitDownload* download, const char* suggested_name, Tracked* tracked) {
  // A choice that failed cancels the download, as does a download of a window that is gone.
  const auto destination = guarded("download destination", std::optional<std::filesystem::path>(),
                                   [&] { return chosen_destination(suggested_name, tracked); });
  if (!destination) {
    g_debug("download refused: %s", tracked->url.c_str());
    webkit_download_cancel(download);
    return TRUE;
  }
  tracked->accepted = true;
  webkit_download_set_destination(download, destination->c_str());
  return TRUE;
}

void on_failed(WebKitDownload*, GError*, Tracked* tracked) { tracked->failed = true; }

void report_finished(WebKitDownload* download, Tracked* tracked) {
  if (!tracked->accepted) return;
  ShellWindow* window = window_of(*tracked);
  if (!window) return;
  std::filesystem::path path;
  if (const char* destination = webkit_download_get_destination(download)) {
    // The destination is a file URI or, as set by this shell, a plain path.
    if (gchar* file = g_filename_from_uri(destination, nullptr, nullptr)) {
      path = file;
      g_free(file);
    } else {
      path = destination;
    }
  }
  tracked->shell->download_changed(*window, tracked->failed ? DownloadState::interrupted : DownloadState::completed,
                                   tracked->url, page_url(window), std::move(path));
}

void on_finished(WebKitDownload* download, Tracked* tracked) {
  guarded("download report", [&] { report_finished(download, tracked); });
}

// Follows a download of a window; nothing for downloads of no window.
std::unique_ptr<Tracked> track(WebKitDownload* download, GtkShell* shell) {
  WebKitWebView* view = webkit_download_get_web_view(download);
  ShellWindow* window = view ? shell->find(view) : nullptr;
  if (!window) return nullptr;
  const char* url = webkit_uri_request_get_uri(webkit_download_get_request(download));
  return std::make_unique<Tracked>(Tracked{shell, window->label, url ? url : ""});
}

void on_download_started(WebKitWebContext*, WebKitDownload* download, GtkShell* shell) {
  // A download that cannot be followed is cancelled.
  auto followed = guarded("download start", std::unique_ptr<Tracked>(), [&] { return track(download, shell); });
  if (!followed) {
    webkit_download_cancel(download);
    return;
  }
  Tracked* tracked = followed.release();
  g_signal_connect(download, "decide-destination", G_CALLBACK(on_decide_destination), tracked);
  g_signal_connect(download, "failed", G_CALLBACK(on_failed), tracked);
  g_signal_connect_data(download, "finished", G_CALLBACK(on_finished), tracked,
                        [](gpointer data, GClosure*) { delete static_cast<Tracked*>(data); }, G_CONNECT_DEFAULT);
}

} // namespace

void connect_downloads(WebKitWebContext* context, GtkShell& shell) {
  g_signal_connect(context, "download-started", G_CALLBACK(on_download_started), &shell);
}

} // namespace desktop::gtk
