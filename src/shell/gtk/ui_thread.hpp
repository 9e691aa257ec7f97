// The one way work reaches the UI thread: run it there and wait, or post it and go on.
#pragma once

#include <functional>
#include <memory>
#include <thread>

namespace desktop::gtk {

class UiThread {
public:
  UiThread() : m_id(std::this_thread::get_id()) {}

  bool is_current() const { return std::this_thread::get_id() == m_id; }
  // Runs `work` on the UI thread and waits for it; false when the event loop has ended.
  bool run_and_wait(const std::function<void()>& work);
  // Runs `work` on the UI thread later; dropped when the event loop has ended.
  void post(std::function<void()> work);
  // The event loop has ended: refuse new work and release every waiter.
  void stop();

private:
  struct Shared;
  std::thread::id m_id;
  std::shared_ptr<Shared> m_shared = make_shared_state();
  static std::shared_ptr<Shared> make_shared_state();
};

} // namespace desktop::gtk
