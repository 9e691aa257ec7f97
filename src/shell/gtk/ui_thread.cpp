#include "shell/gtk/ui_thread.hpp"

#include "shell/callback_barrier.hpp"

#include <glib.h>

#include <condition_variable>
#include <deque>
#include <mutex>

namespace desktop::gtk {

struct UiThread::Shared {
  std::mutex mutex;
  std::condition_variable changed;
  bool stopped = false;
  // The work itself travels here, under the mutex: the event loop only learns that there is some.
  std::deque<std::function<void()>> queue;
  GSource* wake = nullptr; // dispatched on the UI thread while the queue holds work
};

namespace {

struct WakeSource {
  GSource source;
  UiThread::Shared* shared;
};

// One piece of work per dispatch, so that the web views' own events keep their turn in between.
gboolean run_next(GSource* source, GSourceFunc, gpointer) {
  UiThread::Shared& shared = *reinterpret_cast<WakeSource*>(source)->shared;
  g_source_set_ready_time(source, -1);
  std::function<void()> next;
  {
    const std::lock_guard lock(shared.mutex);
    if (shared.queue.empty()) return G_SOURCE_CONTINUE;
    next = std::move(shared.queue.front());
    shared.queue.pop_front();
    if (!shared.queue.empty()) g_source_set_ready_time(source, 0);
  }
  guarded("work on the UI thread", next);
  return G_SOURCE_CONTINUE;
}

GSourceFuncs wake_functions = {nullptr, nullptr, run_next, nullptr, nullptr, nullptr};

} // namespace

UiThread::UiThread() : m_id(std::this_thread::get_id()), m_shared(std::make_shared<Shared>()) {
  GSource* source = g_source_new(&wake_functions, sizeof(WakeSource));
  reinterpret_cast<WakeSource*>(source)->shared = m_shared.get();
  g_source_set_priority(source, G_PRIORITY_DEFAULT);
  g_source_set_ready_time(source, -1);
  g_source_attach(source, nullptr);
  m_shared->wake = source;
}

UiThread::~UiThread() {
  stop();
  g_source_destroy(m_shared->wake);
  g_source_unref(m_shared->wake);
}

void UiThread::post(std::function<void()> work) {
  {
    const std::lock_guard lock(m_shared->mutex);
    if (m_shared->stopped) return;
    m_shared->queue.push_back(std::move(work));
  }
  // Safe from any thread; the work runs on the UI thread, never on the caller's.
  g_source_set_ready_time(m_shared->wake, 0);
}

bool UiThread::run_and_wait(const std::function<void()>& work) {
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
  {
    const std::lock_guard lock(shared->mutex);
    if (shared->stopped) return false;
  }
  post([&work, shared, call] {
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
  // A call that has started is always waited for: `work` lives on this thread's stack.
  std::unique_lock lock(shared->mutex);
  shared->changed.wait(lock, [&] { return call->done || (shared->stopped && !call->started); });
  return call->done;
}

std::size_t UiThread::queued() const {
  const std::lock_guard lock(m_shared->mutex);
  return m_shared->queue.size();
}

void UiThread::stop() {
  std::deque<std::function<void()>> dropped;
  {
    const std::lock_guard lock(m_shared->mutex);
    m_shared->stopped = true;
    dropped.swap(m_shared->queue);
    m_shared->changed.notify_all();
  }
  // Released outside the lock: what the work holds may take it on its way out.
}

} // namespace desktop::gtk
