// A web view for the next window on an external address, made ready while the start page loads: its
// web process started, the connection to its host opened and its (hidden) window realized, so that
// the service window starts from there instead of from nothing.
#pragma once

#include <webkit2/webkit2.h>

#include <gtk/gtk.h>

#include <optional>
#include <string>

namespace desktop::gtk {

class PreparedView {
public:
  struct Prepared {
    WebKitWebView* view = nullptr; // owned by `window`
    GtkWindow* window = nullptr;   // a realized, hidden toplevel holding the view
    // The blank document has loaded. Until then the view's own load may still report events, so
    // such a view is no window's view: it only lends its web process to a related one, then goes.
    bool ready = false;
  };

  PreparedView() = default;
  ~PreparedView();
  PreparedView(const PreparedView&) = delete;
  PreparedView& operator=(const PreparedView&) = delete;

  // Creates the view in `context`, in a hidden window, and has it start its web process and open a
  // connection to `origin` (DNS, TLS) with a blank document that the first real address replaces.
  void prepare(WebKitWebContext* context, const std::string& origin);
  // The prepared view (with an empty user content manager) and its window, or nothing; given once.
  std::optional<Prepared> take();

private:
  static void on_load_changed(WebKitWebView* view, WebKitLoadEvent event, gpointer self);

  std::optional<Prepared> m_prepared;
};

} // namespace desktop::gtk
