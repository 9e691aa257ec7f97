// The one way work reaches the UI thread: run it there and wait, or post it and go on. The queue,
// its order and its end are the same on every platform; a backend only says how its event loop is
// woken (`wake`) and calls `run_next` when it is.
#pragma once

#include <cstddef>
#include <functional>
#include <memory>
#include <thread>

namespace desktop {

class UiQueue {
public:
  virtual ~UiQueue();
  UiQueue(const UiQueue&) = delete;
  UiQueue& operator=(const UiQueue&) = delete;

  bool is_current() const { return std::this_thread::get_id() == m_id; }
  // Runs `work` on the UI thread and waits for it (inline when called there); false when the
  // event loop has ended or the work could not be handed over.
  bool run_and_wait(const std::function<void()>& work);
  // Runs `work` on the UI thread later, in the order posted; dropped when the event loop has ended.
  void post(std::function<void()> work);
  // The event loop has ended: refuse new work, drop what is queued and release every waiter.
  void stop();
  // How many pieces of work wait for the UI thread; safe from any thread.
  std::size_t queued() const;

  struct Shared;

protected:
  // Made on the thread that becomes the UI thread.
  UiQueue();

  // Runs the next piece of work (through the callback barrier), and wakes the loop again when more
  // is waiting: one piece per wake-up, so that the toolkit's own events keep their turn in between.
  // Called by the backend on the UI thread when woken.
  void run_next();

private:
  // The backend's hook: asks the event loop to call `run_next` soon. Called from any thread, with
  // the queue's lock held, never again after `stop`; false when the request could not be made.
  virtual bool wake() = 0;

  bool enqueue(std::function<void()> work);

  std::thread::id m_id;
  std::shared_ptr<Shared> m_shared;
};

} // namespace desktop
