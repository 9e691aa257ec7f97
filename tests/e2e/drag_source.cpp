// A small window at the screen's top-left corner that offers one file for dragging, as a file
// manager does, so that end-to-end tests can drop a real file on the client's windows:
//   quorvale_drag_source FILE     prints "ready" once its window is on screen
#include <gtk/gtk.h>

#include <cstdio>

namespace {

void offer_file(GtkWidget*, GdkDragContext*, GtkSelectionData* data, guint, guint, gchar* file) {
  gchar* uris[] = {file, nullptr};
  gtk_selection_data_set_uris(data, uris);
}

gboolean say_ready(GtkWidget*, GdkEvent*, gpointer) {
  std::printf("ready\n");
  std::fflush(stdout);
  return FALSE;
}

} // namespace

int main(int argc, char** argv) {
  if (argc != 2 || !gtk_init_check(&argc, &argv)) {
    std::fprintf(stderr, "usage: quorvale_drag_source FILE (needs a display)\n");
    return 2;
  }
  gchar* uri = g_filename_to_uri(argv[1], nullptr, nullptr);
  if (!uri) {
    std::fprintf(stderr, "quorvale_drag_source: not an absolute file name: %s\n", argv[1]);
    return 2;
  }
  GtkWidget* window = gtk_window_new(GTK_WINDOW_TOPLEVEL);
  gtk_window_set_title(GTK_WINDOW(window), "drag source");
  gtk_window_set_default_size(GTK_WINDOW(window), 120, 120);
  gtk_window_move(GTK_WINDOW(window), 0, 0);
  GtkWidget* box = gtk_event_box_new();
  gtk_container_add(GTK_CONTAINER(box), gtk_label_new("file"));
  gtk_container_add(GTK_CONTAINER(window), box);
  gtk_drag_source_set(box, GDK_BUTTON1_MASK, nullptr, 0, GDK_ACTION_COPY);
  gtk_drag_source_add_uri_targets(box);
  g_signal_connect(box, "drag-data-get", G_CALLBACK(offer_file), uri);
  g_signal_connect(window, "map-event", G_CALLBACK(say_ready), nullptr);
  g_signal_connect(window, "destroy", G_CALLBACK(gtk_main_quit), nullptr);
  gtk_widget_show_all(window);
  gtk_main();
  g_free(uri);
}
