// Building a window from its description, and the window's own signals (close requests, its end).
#include "shell/gtk/gtk_shell.hpp"

#include "desktop/config.hpp"
#include "desktop/startup_trace.hpp"
#include "shell/callback_barrier.hpp"
#include "shell/gtk/resources.hpp"

#include <string>

namespace desktop::gtk {

namespace {

// Builds a top-level window around its web view and ties the window's record to GTK's signals.
// open_window fills in the record, applies the description, connects the signals, hands the record
// to add_window and only then loads the address. A later close request asks on_close_requested;
// unless that prevents it, GTK destroys the window and on_destroy removes the record by its label.
// The handlers hold the record's raw address, so it must stay valid until then.
gboolean on_delete(GtkWidget*, GdkEvent*, ShellWindow* window) {
  // A close request that failed keeps the window: nothing of it is lost.
  return guarded("close request", TRUE, [&] {
    g_debug("window %s: close requested", window->label.c_str());
    const auto decision = window->shell->setup().on_close_requested(window->label);
    // TRUE ends the signal here and the window stays; FALSE lets GTK's default handling destroy
    // it.
    return decision == CloseDecision::prevent ? TRUE : FALSE;
  });
}

void on_destroy(GtkWidget*, ShellWindow* window) {
  g_debug("window %s destroyed", window->label.c_str());
  // The view and its content manager are reference-counted and may outlive the window: their
  // handlers must go before the record they point to is removed.
  g_signal_handlers_disconnect_by_data(webkit_web_view_get_user_content_manager(window->view), window);
  g_signal_handlers_disconnect_by_data(window->view, window);
  guarded("window removal", [&] { window->shell->remove_window(window->label); });
}

// The close request and the end of the window.
void connect_window_signals(ShellWindow& window) {
  g_signal_connect(window.window, "delete-event", G_CALLBACK(on_delete), &window);
  g_signal_connect(window.window, "destroy", G_CALLBACK(on_destroy), &window);
}

} // namespace

Status GtkShell::open_window(std::unique_ptr<ShellWindow> window, WindowDescription description,
                             ShellWindow* owner) {
  window->shell = this;
  window->trusted_origin = description.trusted_origin;

  GtkWindow* prepared_window = nullptr;
  // Leaves `prepared_window` null for a fresh view, which still needs a container; otherwise the
  // view already sits in that window.
  make_web_view(*window, description, prepared_window);
  GtkWidget* view = GTK_WIDGET(window->view);

  GtkWidget* toplevel = prepared_window ? GTK_WIDGET(prepared_window) : gtk_window_new(GTK_WINDOW_TOPLEVEL);
  window->window = GTK_WINDOW(toplevel);
  gtk_window_set_title(window->window, description.title.c_str());
  // The X window's role (WM_WINDOW_ROLE) is its label: what the tests and window tools find it by.
  gtk_window_set_role(window->window, window->label.c_str());
  gtk_window_set_resizable(window->window, description.resizable);
  if (description.resizable) {
    gtk_window_set_default_size(window->window, description.inner_size.width, description.inner_size.height);
    // A realized window has its size already: the default applies to new windows only.
    if (prepared_window)
      gtk_window_resize(window->window, description.inner_size.width, description.inner_size.height);
  } else {
    // GTK sizes a window that cannot be resized by what its content requests, so the fixed size is
    // asked of the view.
    gtk_widget_set_size_request(view, description.inner_size.width, description.inner_size.height);
  }
  if (description.min_inner_size) {
    GdkGeometry hints{};
    hints.min_width = description.min_inner_size->width;
    hints.min_height = description.min_inner_size->height;
    gtk_window_set_geometry_hints(window->window, nullptr, &hints, GDK_HINT_MIN_SIZE);
  }
  gtk_window_set_decorated(window->window, description.decorated);
  gtk_window_set_skip_taskbar_hint(window->window, description.skip_taskbar);
  if (!description.focus) {
    gtk_window_set_focus_on_map(window->window, FALSE);
    gtk_window_set_accept_focus(window->window, FALSE);
  }
  if (description.centered) gtk_window_set_position(window->window, GTK_WIN_POS_CENTER);
  if (owner) {
    gtk_window_set_transient_for(window->window, owner->window);
    // Destroying the owner destroys this window too, which then passes through on_destroy like any
    // other.
    gtk_window_set_destroy_with_parent(window->window, TRUE);
  }
  if (!prepared_window) {
    gtk_container_add(GTK_CONTAINER(toplevel), view);
    gtk_widget_show(view);
  }

  connect_window_signals(*window);
  // Read before the move below, which leaves `window` null; from there on the record is reached
  // through `created`.
  const std::string address = window->local ? local_page_url(description.address) : description.address;
  ShellWindow& created = add_window(std::move(window));
  if (m_window_observer) m_window_observer(created);
  g_debug("window %s created (%s) on %s", created.label.c_str(), description.visible ? "visible" : "hidden",
          address.c_str());
  webkit_web_view_load_uri(created.view, address.c_str());
  startup_trace(created.label + " web view created");
  if (description.visible) {
    if (description.focus) gtk_window_present(created.window);
    else gtk_widget_show(toplevel);
  }
  return {};
}

} // namespace desktop::gtk
