// The service window's page that stops answering: the core's rule (desktop/unresponsive_page.hpp)
// decides when the user is offered to wait or reload; the offer is a native dialog.
#pragma once

#include "shell/gtk/gtk_shell.hpp"

namespace desktop::gtk {

// Watches the responsiveness of the web process of a window on an external address (the service
// window). The local windows are left alone: their pages are the client's own small static pages,
// which share one process, and an offer to reload one would name a page the user never chose.
void connect_responsiveness(ShellWindow& window);

} // namespace desktop::gtk
