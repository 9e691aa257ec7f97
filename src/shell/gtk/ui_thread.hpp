// The one way work reaches the UI thread: run it there and wait, or post it and go on.
#pragma once

#include <cstddef>
#include <functional>
#include <memory>
#include <thread>

namespace desktop::gtk {

class UiThread {
public:
  // Made on the UI thread, which runs the default main context.
  UiThread();
  ~UiThread();
  UiThread(const UiThread&) = delete;
  UiThread& operator=(const UiThread&) = delete;

  bool is_current() const { return std::this_thread::get_id() == m_id; }
  // Runs `work` on the UI thread and waits for it; false when the event loop has ended.
  bool run_and_wait(const std::function<void()>& work);
  // Runs `work` on the UI thread later, in the order posted; dropped when the event loop has ended.
  void post(std::function<void()> work);
  // The event loop has ended: refuse new work and release every waiter.
  void stop();
  // How many pieces of work wait for the UI thread; safe from any thread.
  std::size_t queued() const;

  struct Shared;

private:
  std::thread::id m_id;
  std::shared_ptr<Shared> m_shared;
};

} // namespace desktop::gtk
