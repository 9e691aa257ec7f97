// The local origin: the packed pages served through the client's own URI scheme.
#pragma once

#include "shell/gtk/gtk_shell.hpp"

namespace desktop::gtk {

// Serves the packed pages on the local scheme.
void register_page_scheme(WebKitWebContext* context, GtkShell& shell);

} // namespace desktop::gtk
