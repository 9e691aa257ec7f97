#include "shell/gtk/ui_thread.hpp"

#include "shell/callback_barrier.hpp"

#include <glib.h>

#include <condition_variable>
#include <mutex>

namespace desktop::gtk {

struct UiThread::Shared {
  std::mutex mutex;
  std::condition_variable changed;
  bool stopped = false;
};

std::shared_ptr<UiThread::Shared> UiThread::make_shared_state() { return std::make_shared<Shared>(); }

namespace {

struct Job {
  std::function<void()> work;
};

gboolean run_job(gpointer data) {
  guarded("work on the UI thread", [&] { static_cast<Job*>(data)->work(); });
  return G_SOURCE_REMOVE;
}

void free_job(gpointer data) { delete static_cast<Job*>(data); }

} // namespace

void UiThread::post(std::function<void()> work) {
  {
    const std::lock_guard lock(m_shared->mutex);
    if (m_shared->stopped) return;
  }
  // Always queued on the default context, which the UI thread runs; never run on the caller's thread.
  GSource* source = g_idle_source_new();
  g_source_set_priority(source, G_PRIORITY_DEFAULT);
  g_source_set_callback(source, run_job, new Job{std::move(work)}, free_job);
  g_source_attach(source, nullptr);
  g_source_unref(source);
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

void UiThread::stop() {
  const std::lock_guard lock(m_shared->mutex);
  m_shared->stopped = true;
  m_shared->changed.notify_all();
}

} // namespace desktop::gtk
