// The navigation policy of every window: which navigations it decides, and when.
#pragma once

#include "shell/gtk/gtk_shell.hpp"

namespace desktop::gtk {

// The window's decide-policy handler: navigations, responses and new-window requests.
gboolean on_decide_policy(WebKitWebView* view, WebKitPolicyDecision* decision, WebKitPolicyDecisionType type,
                          ShellWindow* window);

} // namespace desktop::gtk
