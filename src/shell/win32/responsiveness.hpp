// The service window's page that stops answering: the core's rule (desktop/unresponsive_page.hpp)
// decides when the user is offered to wait or reload; the offer is a native prompt.
#pragma once

#include "shell/win32/win32_shell.hpp"

namespace desktop::win32 {

// Feeds the rule with the web view's reports of an unresponsive page renderer, for a window on an
// external address (the service window). The local windows are left alone: their pages are the
// client's own small static pages, and an offer to reload one would name a page the user never chose.
Status connect_responsiveness(ShellWindow& window);
// The web view's ProcessFailed event reports the page's renderer unresponsive (crash_recovery.cpp
// holds the event's one handler and hands this kind on).
void page_unresponsive(ShellWindow& window);

} // namespace desktop::win32
