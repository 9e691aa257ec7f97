// Downloads: a window's handlers choose the destination and hear how each download ended.
#pragma once

#include "shell/gtk/gtk_shell.hpp"

namespace desktop::gtk {

// Follows the downloads of windows that have download handlers; refuses all others.
void connect_download_signals(WebKitWebContext* context, GtkShell& shell);

} // namespace desktop::gtk
