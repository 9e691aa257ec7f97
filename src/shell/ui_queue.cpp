#include "shell/ui_queue.hpp"

#include "shell/callback_barrier.hpp"

#include <condition_variable>
#include <deque>
#include <mutex>

namespace desktop {

struct UiQueue::Shared {
  std::mutex mutex;
  std::condition_variable changed;
  bool stopped = false;
  // A wake-up is on its way: the loop will call run_next, which asks for the next one.
  bool woken = false;
  // The work itself travels here, under the mutex: the event loop only learns that there is some.
  std::deque<std::function<void()>> queue;
};

UiQueue::UiQueue() : m_id(std::this_thread::get_id()), m_shared(std::make_shared<Shared>()) {}

UiQueue::~UiQueue() { stop(); }

std::size_t UiQueue::queued() const {
  const std::lock_guard lock(m_shared->mutex);
  return m_shared->queue.size();
}

bool UiQueue::enqueue(std::function<void()> work) {
  const std::lock_guard lock(m_shared->mutex);
  if (m_shared->stopped) return false;
  m_shared->queue.push_back(std::move(work));
  if (m_shared->woken) return true;
  if (!wake()) {
    // Never run, so never left to run later against a caller that has gone.
    m_shared->queue.pop_back();
    return false;
  }
  m_shared->woken = true;
  return true;
}

void UiQueue::run_next() {
  std::function<void()> next;
  {
    const std::lock_guard lock(m_shared->mutex);
    m_shared->woken = false;
    if (m_shared->queue.empty()) return;
    next = std::move(m_shared->queue.front());
    m_shared->queue.pop_front();
    if (!m_shared->queue.empty() && !m_shared->stopped) m_shared->woken = wake();
  }
  guarded("work on the UI thread", next);
}

void UiQueue::post(std::function<void()> work) { enqueue(std::move(work)); }

bool UiQueue::run_and_wait(const std::function<void()>& work) {
  if (is_current()) {
    work();
    return true;
  }
  struct Call {
    bool started = false;
    bool done = false;
  };
  auto shared = m_shared;
  auto call = std::make_shared<Call>();
  const bool queued = enqueue([&work, shared, call] {
    {
      const std::lock_guard lock(shared->mutex);
      if (shared->stopped) return;
      call->started = true;
    }
    // The caller waits for the end of the work, also when it failed; what it was to set stays unset.
    guarded("work on the UI thread", work);
    const std::lock_guard lock(shared->mutex);
    call->done = true;
    shared->changed.notify_all();
  });
  if (!queued) return false;
  // A call that has started is always waited for: `work` lives on this thread's stack.
  std::unique_lock lock(shared->mutex);
  shared->changed.wait(lock, [&] { return call->done || (shared->stopped && !call->started); });
  return call->done;
}

void UiQueue::stop() {
  std::deque<std::function<void()>> dropped;
  {
    const std::lock_guard lock(m_shared->mutex);
    m_shared->stopped = true;
    dropped.swap(m_shared->queue);
    m_shared->changed.notify_all();
  }
  // Released outside the lock: what the work holds may take it on its way out.
}

} // namespace desktop
