// The Windows UI thread's queue: woken through a message-only window created on that thread.
#pragma once

#include "shell/ui_queue.hpp"

#include <windows.h>

namespace desktop::win32 {

class UiThread final : public UiQueue {
public:
  // Creates the message-only window on the calling thread, which becomes the UI thread.
  UiThread();
  ~UiThread() override;

  bool valid() const { return m_window != nullptr; }

private:
  bool wake() override;
  static LRESULT CALLBACK window_procedure(HWND window, UINT message, WPARAM wparam, LPARAM lparam);

  HWND m_window = nullptr;
};

} // namespace desktop::win32
