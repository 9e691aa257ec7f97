// WebKit's bubblewrap sandbox for the web content processes.
#pragma once

#include <webkit2/webkit2.h>

#include <optional>
#include <string>

namespace desktop::gtk {

// Why the sandbox cannot run on this machine, or nothing when it can.
std::optional<std::string> web_sandbox_unavailable_reason();

// Turns the sandbox on for `context` unless `unavailable_reason` (the probe's answer) says it cannot
// run; then web content runs without it and one line on standard error says so. Call before the
// context's first web view exists.
void enable_web_sandbox(WebKitWebContext* context, const std::optional<std::string>& unavailable_reason);

} // namespace desktop::gtk
