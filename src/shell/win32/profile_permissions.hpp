// The web view's profile keeps permission states of its own across runs (a notification grant the
// client let it save). At the start of a web application's window the client sets them from its own
// decisions file, so that deleting permissions.json, or an answer no longer "allow" there, takes the
// grant back from the web view too: the page is asked again instead of showing notifications nobody
// sees.
#pragma once

#include "shell/win32/win32_shell.hpp"

#include <functional>

namespace desktop::win32 {

// Sets the states the client asks for, for the window's origin; `done` runs once each is set or
// could not be (a line on standard error; an older runtime without ICoreWebView2Profile4 keeps
// what the profile holds and says so once per run). Nothing for a window without an origin.
void align_profile_permissions(ShellWindow& window, std::function<void()> done);

} // namespace desktop::win32
