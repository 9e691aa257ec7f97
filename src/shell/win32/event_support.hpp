// What the web view's event handlers share: the web view's strings, the page a web view shows, and
// finding a handler's window again.
#pragma once

#include "shell/win32/win32_shell.hpp"

#include <string>

namespace desktop::win32 {

// A string the web view hands out (CoTaskMemAlloc'd UTF-16), as UTF-8; empty when there is none.
std::string take_string(LPWSTR text);

// The address the web view shows.
std::string source_of(ICoreWebView2* view);

// Handlers find their window again by label, on the UI thread where the web view raises events;
// a window that has gone, or whose web view is another now, is simply not there.
ShellWindow* window_for(Win32Shell* shell, const std::string& label, ICoreWebView2* sender);

} // namespace desktop::win32
