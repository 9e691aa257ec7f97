// The Windows UI thread's queue: woken through a message-only window created on that thread.
#pragma once

#include "shell/ui_queue.hpp"

#include <windows.h>

#include <chrono>
#include <functional>
#include <map>

namespace desktop::win32 {

class UiThread final : public UiQueue {
public:
  // Creates the message-only window on the calling thread, which becomes the UI thread.
  UiThread();
  ~UiThread() override;

  bool valid() const { return m_window != nullptr; }
  // Calls `expired` once on this thread after `delay` (a timer of the message-only window). On the
  // UI thread only.
  void start_timer(std::chrono::milliseconds delay, std::function<void()> expired);

private:
  bool wake() override;
  static LRESULT CALLBACK window_procedure(HWND window, UINT message, WPARAM wparam, LPARAM lparam);

  HWND m_window = nullptr;
  std::map<UINT_PTR, std::function<void()>> m_timers; // by the timer's id
  UINT_PTR m_next_timer = 1;
};

} // namespace desktop::win32
