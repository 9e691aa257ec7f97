#include "shell/win32/ui_thread.hpp"

#include "shell/callback_barrier.hpp"

#include <condition_variable>
#include <mutex>

namespace desktop::win32 {

namespace {

constexpr UINT run_job_message = WM_APP + 1;
constexpr const wchar_t* class_name = L"QuorvaleUiThread";

struct Job {
  std::function<void()> work;
};

} // namespace

struct UiThread::Shared {
  std::mutex mutex;
  std::condition_variable changed;
  bool stopped = false;
};

UiThread::UiThread() : m_thread(GetCurrentThreadId()), m_shared(std::make_shared<Shared>()) {
  WNDCLASSEXW window_class{};
  window_class.cbSize = sizeof window_class;
  window_class.lpfnWndProc = window_procedure;
  window_class.hInstance = GetModuleHandleW(nullptr);
  window_class.lpszClassName = class_name;
  RegisterClassExW(&window_class); // registered once per process; a second registration fails harmlessly
  m_window = CreateWindowExW(0, class_name, L"", 0, 0, 0, 0, 0, HWND_MESSAGE, nullptr, GetModuleHandleW(nullptr),
                             nullptr);
}

UiThread::~UiThread() {
  stop();
  if (!m_window) return;
  // Work still queued is never run; its jobs are freed here.
  MSG message;
  while (PeekMessageW(&message, m_window, run_job_message, run_job_message, PM_REMOVE))
    delete reinterpret_cast<Job*>(message.lParam);
  DestroyWindow(m_window);
}

LRESULT CALLBACK UiThread::window_procedure(HWND window, UINT message, WPARAM wparam, LPARAM lparam) {
  if (message != run_job_message) return DefWindowProcW(window, message, wparam, lparam);
  std::unique_ptr<Job> job(reinterpret_cast<Job*>(lparam));
  job->work();
  return 0;
}

bool UiThread::enqueue(std::function<void()> work) {
  {
    const std::lock_guard lock(m_shared->mutex);
    if (m_shared->stopped || !m_window) return false;
  }
  auto job = std::make_unique<Job>(std::move(work));
  if (!PostMessageW(m_window, run_job_message, 0, reinterpret_cast<LPARAM>(job.get()))) return false;
  job.release(); // owned by the queued message now
  return true;
}

void UiThread::post(std::function<void()> work) {
  auto shared = m_shared;
  enqueue([shared, work = std::move(work)] {
    {
      const std::lock_guard lock(shared->mutex);
      if (shared->stopped) return;
    }
    work();
  });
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

void UiThread::stop() {
  const std::lock_guard lock(m_shared->mutex);
  m_shared->stopped = true;
  m_shared->changed.notify_all();
}

} // namespace desktop::win32
