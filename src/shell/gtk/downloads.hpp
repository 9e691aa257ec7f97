// Downloads: WebKit reports each download to its window's handlers, which choose the destination.
#pragma once

#include "shell/gtk/gtk_shell.hpp"

namespace desktop::gtk {

// Follows the downloads of every window; the window's handlers decide (windows without any refuse them).
void connect_downloads(WebKitWebContext* context, GtkShell& shell);

} // namespace desktop::gtk
