#include "shell/win32/ui_thread.hpp"

#include <algorithm>

namespace desktop::win32 {

namespace {

constexpr UINT wake_message = WM_APP + 1;
constexpr const wchar_t* class_name = L"QuorvaleUiThread";

} // namespace

UiThread::UiThread() {
  WNDCLASSEXW window_class{};
  window_class.cbSize = sizeof window_class;
  window_class.lpfnWndProc = window_procedure;
  window_class.hInstance = GetModuleHandleW(nullptr);
  window_class.lpszClassName = class_name;
  RegisterClassExW(&window_class); // registered once per process; a second registration fails harmlessly
  m_window = CreateWindowExW(0, class_name, L"", 0, 0, 0, 0, 0, HWND_MESSAGE, nullptr, GetModuleHandleW(nullptr),
                             nullptr);
  if (m_window) SetWindowLongPtrW(m_window, GWLP_USERDATA, reinterpret_cast<LONG_PTR>(this));
  else stop(); // no way to the loop: every piece of work is refused
}

UiThread::~UiThread() {
  // No wake-up is asked for after the stop; one still queued finds no queue behind the window.
  stop();
  if (m_window) DestroyWindow(m_window);
}

bool UiThread::wake() { return PostMessageW(m_window, wake_message, 0, 0) != 0; }

void UiThread::start_timer(std::chrono::milliseconds delay, std::function<void()> expired) {
  if (!m_window) return;
  const UINT_PTR id = m_next_timer++;
  const auto ms = std::clamp<std::chrono::milliseconds::rep>(delay.count(), USER_TIMER_MINIMUM, USER_TIMER_MAXIMUM);
  if (SetTimer(m_window, id, static_cast<UINT>(ms), nullptr) != 0) m_timers.emplace(id, std::move(expired));
}

LRESULT CALLBACK UiThread::window_procedure(HWND window, UINT message, WPARAM wparam, LPARAM lparam) {
  if (message == WM_TIMER) {
    // One-shot: the timer goes at its first tick.
    KillTimer(window, wparam);
    auto* self = reinterpret_cast<UiThread*>(GetWindowLongPtrW(window, GWLP_USERDATA));
    if (!self) return 0;
    const auto found = self->m_timers.find(wparam);
    if (found == self->m_timers.end()) return 0;
    auto expired = std::move(found->second);
    self->m_timers.erase(found);
    expired(); // posts its work to the queue, which runs it behind the callback barrier
    return 0;
  }
  if (message != wake_message) return DefWindowProcW(window, message, wparam, lparam);
  // run_next runs the work through the callback barrier: nothing reaches the message loop.
  if (auto* self = reinterpret_cast<UiThread*>(GetWindowLongPtrW(window, GWLP_USERDATA))) self->run_next();
  return 0;
}

} // namespace desktop::win32
