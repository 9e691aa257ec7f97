// Permission requests of a web-application window: the core's permission policy decides each
// request; the user answers in a native prompt that leaves the page running.
#pragma once

#include "shell/gtk/gtk_shell.hpp"

namespace desktop::gtk {

class WebAppServices;

// The permission-request and query-permission-state handlers of a web-application window (one
// with a trusted origin); other windows leave every request to WebKit, which denies it.
void connect_permissions(ShellWindow& window);
// Hands WebKit the remembered notification answers for every new web process.
void connect_notification_permissions(WebAppServices& services);

} // namespace desktop::gtk
