/*
 * Turns the web view's strings into owned UTF-8 and matches an event's sender to its window.
 */
#include "shell/win32/event_support.hpp"

#include "platform/windows/win_text.hpp"

namespace desktop::win32 {

std::string take_string(LPWSTR text) {
  if (!text) return {};
  std::string result = platform::narrow(text);
  CoTaskMemFree(text);
  return result;
}

std::string source_of(ICoreWebView2* view) {
  LPWSTR source = nullptr;
  // On failure the pointer stays null, giving an empty address.
  view->get_Source(&source);
  return take_string(source);
}

ShellWindow* window_for(Win32Shell* shell, const std::string& label, ICoreWebView2* sender) {
  ShellWindow* window = shell->find(label);
  // A reused label is not enough: a replaced web view's late event gets null.
  return window && window->view.get() == sender ? window : nullptr;
}

} // namespace desktop::win32
