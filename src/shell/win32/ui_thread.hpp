// The one way work reaches the Windows UI thread: a message-only window created on that thread
// takes posted work from its message queue. Run it there and wait, or post it and go on.
#pragma once

#include <windows.h>

#include <functional>
#include <memory>

namespace desktop::win32 {

class UiThread {
public:
  // Creates the message-only window on the calling thread, which becomes the UI thread.
  UiThread();
  ~UiThread();
  UiThread(const UiThread&) = delete;
  UiThread& operator=(const UiThread&) = delete;

  bool valid() const { return m_window != nullptr; }
  bool is_current() const { return GetCurrentThreadId() == m_thread; }
  // Runs `work` on the UI thread and waits for it (inline when called there); false when the
  // event loop has ended or the work could not be handed over.
  bool run_and_wait(const std::function<void()>& work);
  // Runs `work` on the UI thread later; dropped when the event loop has ended.
  void post(std::function<void()> work);
  // The event loop has ended: refuse new work and release every waiter.
  void stop();

private:
  struct Shared;
  static LRESULT CALLBACK window_procedure(HWND window, UINT message, WPARAM wparam, LPARAM lparam);
  bool enqueue(std::function<void()> work);

  DWORD m_thread;
  HWND m_window = nullptr;
  std::shared_ptr<Shared> m_shared;
};

} // namespace desktop::win32
