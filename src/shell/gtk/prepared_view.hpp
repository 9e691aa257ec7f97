// A web view for the next window on an external address, made ready while the start page loads: its
// web process started and the connection to its host opened, so that the service window starts
// from there instead of from nothing.
#pragma once

#include "shell/gtk/gobject_ptr.hpp"

#include <webkit2/webkit2.h>

#include <string>

namespace desktop::gtk {

class PreparedView {
public:
  // Creates the view in `context` and has a short-lived page in the same web process start the
  // process and open a connection to `origin` (DNS, TLS); the view itself loads nothing, so its
  // history stays empty.
  void prepare(WebKitWebContext* context, const std::string& origin);
  // The prepared view with an empty user content manager, or null when there is none; given once.
  GObjectPtr<WebKitWebView> take();

private:
  GObjectPtr<WebKitWebView> m_view;
};

} // namespace desktop::gtk
