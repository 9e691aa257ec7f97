// The floor for the client's start-up: the smallest GTK 3 + WebKitGTK program that shows one web
// view on a given address. bench/startup runs it beside the client.
//
//   startup_baseline [--sandbox] URL
//
// --sandbox turns the web process sandbox on, so that the baseline can start as the client does.
// The end of the first load is written to standard error with the monotonic clock (microseconds),
// in the same form as the client's start-up trace.
#include <gtk/gtk.h>
#include <webkit2/webkit2.h>

#include <cstdio>
#include <cstring>

namespace {

void on_load_changed(WebKitWebView* view, WebKitLoadEvent event, gpointer) {
  if (event != WEBKIT_LOAD_FINISHED) return;
  std::fprintf(stderr, "startup %lld us: first service load finished %s\n",
               static_cast<long long>(g_get_monotonic_time()), webkit_web_view_get_uri(view));
}

} // namespace

int main(int argc, char** argv) {
  const bool sandbox = argc == 3 && std::strcmp(argv[1], "--sandbox") == 0;
  if (argc != 2 && !sandbox) {
    std::fprintf(stderr, "usage: startup_baseline [--sandbox] URL\n");
    return 2;
  }
  gtk_init(&argc, &argv);
  if (sandbox) webkit_web_context_set_sandbox_enabled(webkit_web_context_get_default(), TRUE);

  GtkWidget* window = gtk_window_new(GTK_WINDOW_TOPLEVEL);
  gtk_window_set_default_size(GTK_WINDOW(window), 1180, 820);
  g_signal_connect(window, "destroy", G_CALLBACK(gtk_main_quit), nullptr);
  GtkWidget* view = webkit_web_view_new();
  g_signal_connect(view, "load-changed", G_CALLBACK(on_load_changed), nullptr);
  gtk_container_add(GTK_CONTAINER(window), view);
  webkit_web_view_load_uri(WEBKIT_WEB_VIEW(view), argv[argc - 1]);
  gtk_widget_show_all(window);
  gtk_main();
  return 0;
}
