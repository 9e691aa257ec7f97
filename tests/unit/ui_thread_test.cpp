// Work handed to the GTK UI thread from worker threads: it runs there, in full, once; callers are
// released when the event loop ends. Built under ThreadSanitizer too (scripts/sanitizers).
#include "shell/gtk/ui_thread.hpp"

#include <gtest/gtest.h>

#include <glib.h>

#include <atomic>
#include <stdexcept>
#include <string>
#include <thread>
#include <vector>

namespace desktop::gtk {
namespace {

// Runs the default main context on this thread until `done` holds.
template <class Done> void run_loop_until(Done done) {
  while (!done()) g_main_context_iteration(nullptr, TRUE);
}

// Wakes the loop now and then, so that run_loop_until sees a condition set by another thread.
guint start_ticks() {
  return g_timeout_add(5, [](gpointer) -> gboolean { return G_SOURCE_CONTINUE; }, nullptr);
}

TEST(UiThread, WorkFromManyThreadsRunsOnTheUiThreadOnceEach) {
  UiThread ui;
  const guint ticks = start_ticks();
  constexpr int threads = 8;
  constexpr int calls = 200;
  int counter = 0; // touched on the UI thread only
  bool off_thread = false;
  std::atomic<int> finished{0};
  std::atomic<int> refused{0};
  std::vector<std::thread> workers;
  for (int t = 0; t < threads; ++t) {
    workers.emplace_back([&] {
      for (int c = 0; c < calls; ++c) {
        const bool ran = ui.run_and_wait([&] {
          off_thread = off_thread || !ui.is_current();
          ++counter;
        });
        if (!ran) ++refused;
      }
      ++finished;
    });
  }
  run_loop_until([&] { return finished == threads; });
  for (auto& worker : workers) worker.join();
  g_source_remove(ticks);
  EXPECT_EQ(counter, threads * calls);
  EXPECT_EQ(refused, 0);
  EXPECT_FALSE(off_thread);
}

TEST(UiThread, RunsInlineOnTheUiThreadAndPostsInOrder) {
  UiThread ui;
  bool ran = false;
  EXPECT_TRUE(ui.run_and_wait([&] { ran = true; }));
  EXPECT_TRUE(ran); // no loop iteration was needed

  std::vector<int> order;
  std::thread poster([&] {
    for (int i = 0; i < 50; ++i) ui.post([&order, i] { order.push_back(i); });
  });
  poster.join();
  run_loop_until([&] { return order.size() == 50; });
  for (int i = 0; i < 50; ++i) EXPECT_EQ(order[static_cast<std::size_t>(i)], i);
}

TEST(UiThread, StoppingReleasesWaitersWhoseWorkHasNotStarted) {
  UiThread ui;
  std::atomic<bool> ran{false};
  std::atomic<int> answered{0};
  std::atomic<bool> answer{true};
  // The loop does not run: these calls wait until the stop.
  std::vector<std::thread> waiters;
  for (int i = 0; i < 4; ++i)
    waiters.emplace_back([&] {
      const bool result = ui.run_and_wait([&] { ran = true; });
      answer = answer && result;
      ++answered;
    });
  // Each waiter's work is queued before it waits; nothing runs it, so the count only grows.
  while (ui.queued() < 4) std::this_thread::yield();
  ui.stop();
  for (auto& waiter : waiters) waiter.join();
  EXPECT_EQ(answered, 4);
  EXPECT_FALSE(answer);
  // Their queued work is dropped when the loop next runs, and new work is refused.
  while (g_main_context_iteration(nullptr, FALSE)) {}
  EXPECT_FALSE(ran);
  bool posted = false;
  ui.post([&] { posted = true; });
  while (g_main_context_iteration(nullptr, FALSE)) {}
  EXPECT_FALSE(posted);
}

// Work that throws stops at the callback barrier: it is reported on standard error, the work posted
// after it still runs in order, and a caller waiting for work that threw is released.
TEST(UiThread, ThrowingWorkIsReportedAndTheLoopGoesOn) {
  UiThread ui;
  const guint ticks = start_ticks();
  std::vector<int> order;
  testing::internal::CaptureStderr();
  std::thread poster([&] {
    ui.post([&order] { order.push_back(1); });
    ui.post([] { throw std::runtime_error("posted work failed"); });
    ui.post([&order] { order.push_back(2); });
  });
  poster.join();
  std::atomic<bool> released{false};
  std::thread waiter([&] {
    ui.run_and_wait([] { throw std::runtime_error("awaited work failed"); });
    released = true;
  });
  run_loop_until([&] { return released && order.size() == 2; });
  waiter.join();
  g_source_remove(ticks);
  const std::string reported = testing::internal::GetCapturedStderr();
  EXPECT_EQ(order, (std::vector<int>{1, 2}));
  EXPECT_NE(reported.find("Quorvale desktop: work on the UI thread failed: posted work failed\n"), std::string::npos);
  EXPECT_NE(reported.find("Quorvale desktop: work on the UI thread failed: awaited work failed\n"), std::string::npos);
}

} // namespace
} // namespace desktop::gtk
