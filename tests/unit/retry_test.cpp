// The service window comes back by itself: the schedule of its attempts, and the schedule applied
// to the window through the shell's timer.
#include "desktop/retry.hpp"
#include "desktop/service_window.hpp"
#include "test_app.hpp"

#include <gtest/gtest.h>

#include <string>
#include <vector>

namespace desktop {
namespace {

using namespace std::chrono_literals;
using Clock = RetrySchedule::Clock;
using Ms = std::chrono::milliseconds;

// The steps of the tables below, each turned into one call on the schedule. An attempt by the
// schedule and one by the user make the same call and differ in its flag: the first keeps the
// waits growing, the second starts them over.
enum class Step { unreachable, error_status, crash_loop, own_attempt, user_attempt, loaded, system };

// Both times count from the start and not from the event before: a failure at 17s with a due time
// of 37s means a wait of 20s.
struct Event {
  Ms at;         // after the start
  Step step;
  std::optional<Ms> due; // the due time the schedule has afterwards, after the start; none: nothing due
};

TEST(RetrySchedule, WaitsGrowToAMinuteAndStartShortAfterASuccessAManualAttemptOrASystemEvent) {
  struct Case {
    std::string name;
    std::vector<Event> events;
  };
  using enum Step;
  // System events bring an attempt forward, but not closer than two seconds to the start of the
  // last one. In the burst, an attempt begins at 5s and fails at 5.5s, which sets 15.5s. The event
  // at 6s moves that to 7s, and the event at 6.5s leaves it there. The failure at 7.1s is due at
  // 12.1s, a wait of 5s again, because the event also reset the growth.
  const Case cases[] = {
      {"the waits grow from five seconds to a minute and stay there",
       {{0s, unreachable, 5s},   {5s, own_attempt, {}},  {6s, unreachable, 16s},  {16s, own_attempt, {}},
        {17s, unreachable, 37s}, {37s, own_attempt, {}}, {38s, unreachable, 78s}, {78s, own_attempt, {}},
        {79s, unreachable, 139s}, {139s, own_attempt, {}}, {140s, unreachable, 200s}, {200s, own_attempt, {}},
        {201s, unreachable, 261s}}},
      {"a page of the service loaded ends the wait, and the next failure starts short",
       {{0s, unreachable, 5s}, {5s, own_attempt, {}}, {6s, unreachable, 16s}, {16s, own_attempt, {}},
        {17s, loaded, {}}, {100s, unreachable, 105s}}},
      {"Try again ends the wait, and its failure starts short",
       {{0s, unreachable, 5s}, {5s, own_attempt, {}}, {6s, unreachable, 16s}, {8s, user_attempt, {}},
        {9s, unreachable, 14s}}},
      {"a page the service answered with an error status is not retried, not even for the network",
       {{0s, error_status, {}}, {3s, system, {}}, {90s, system, {}}}},
      {"the error page after a repeated crash is not retried, not even for a wake-up",
       {{0s, unreachable, 5s}, {2s, crash_loop, {}}, {3s, system, {}}}},
      {"the network's return tries at once and the waits start short again",
       {{0s, unreachable, 5s}, {5s, own_attempt, {}}, {6s, unreachable, 16s}, {16s, own_attempt, {}},
        {17s, unreachable, 37s}, {20s, system, 20s}, {20s, own_attempt, {}}, {21s, unreachable, 26s}}},
      {"a burst of system events keeps attempts two seconds apart",
       {{0s, unreachable, 5s}, {5s, own_attempt, {}}, {5500ms, unreachable, 15500ms}, {6s, system, 7s},
        {6500ms, system, 7s}, {7s, own_attempt, {}}, {7100ms, unreachable, 12100ms}, {7200ms, system, 9s}}},
      {"an event soon after an attempt waits until two seconds have passed since it began",
       {{0s, own_attempt, {}}, {500ms, unreachable, 5500ms}, {5400ms, own_attempt, {}},
        {5450ms, unreachable, 15450ms}, {6s, system, 7400ms}}},
      {"nothing is tried while the service page shows or an attempt is under way",
       {{0s, loaded, {}}, {1s, system, {}}, {2s, unreachable, 7s}, {7s, own_attempt, {}}, {7500ms, system, {}}}},
      {"the first failure after start waits five seconds even without a network",
       {{0s, unreachable, 5s}}},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.name);
    // Built without a source for the spread, so the waits are exact and can be compared for
    // equality.
    RetrySchedule schedule;
    // An hour past the clock's zero, which is longer than any wait in the tables, so a time point
    // that was never set cannot look like a recent attempt.
    const auto start = Clock::time_point{} + 1h;
    for (const auto& event : c.events) {
      SCOPED_TRACE(event.at.count());
      const auto now = start + event.at;
      switch (event.step) {
      case unreachable: schedule.error_page_shown(ErrorPageCause::unreachable, now); break;
      case error_status: schedule.error_page_shown(ErrorPageCause::error_status, now); break;
      case crash_loop: schedule.error_page_shown(ErrorPageCause::repeated_crash, now); break;
      case own_attempt: schedule.attempt_started(now, true); break;
      case user_attempt: schedule.attempt_started(now, false); break;
      case loaded: schedule.service_loaded(); break;
      case system: schedule.system_event(now); break;
      }
      const auto expected = event.due ? std::optional<Clock::time_point>(start + *event.due) : std::nullopt;
      EXPECT_EQ(schedule.next_attempt(), expected);
      if (expected) {
        // The due time itself counts as due, one millisecond earlier does not.
        EXPECT_FALSE(schedule.due(*expected - 1ms));
        EXPECT_TRUE(schedule.due(*expected));
      }
    }
  }
}

TEST(RetrySchedule, TheSpreadShortensAWaitByAtMostAFifthAndNeverLengthensIt) {
  const auto start = Clock::time_point{} + 1h;
  // The fraction sets how much a wait is shortened. The values -1.0 and 7.0 lie outside 0 to 1 and
  // must still give waits within the limits below.
  for (const double fraction : {-1.0, 0.0, 0.5, 0.999, 7.0}) {
    SCOPED_TRACE(fraction);
    RetrySchedule schedule([fraction] { return fraction; });
    std::vector<Ms> waits;
    auto now = start;
    for (int i = 0; i < 6; ++i) {
      const auto due = schedule.error_page_shown(ErrorPageCause::unreachable, now);
      ASSERT_TRUE(due);
      waits.push_back(std::chrono::duration_cast<Ms>(*due - now));
      // Time jumps straight to the due moment, and the attempt is reported as the schedule's own,
      // since a user's attempt would put the next wait back to five seconds.
      now = *due;
      schedule.attempt_started(now, true);
    }
    const Ms full[] = {5s, 10s, 20s, 40s, 60s, 60s};
    for (std::size_t i = 0; i < waits.size(); ++i) {
      EXPECT_LE(waits[i], full[i]);
      // Four fifths is the lower limit: 5s may shrink to 4s, and 60s to 48s.
      EXPECT_GE(waits[i], full[i] * 4 / 5);
    }
  }
}

// The window's side: the shell's timer, the load it makes and the reports that end a wait.
struct RetryFixture : ::testing::Test {
  testing::TestApp test;
  // The clock that `retry` reads through its callback. It moves when a test or `run_timers` moves
  // it, so no test really waits.
  Clock::time_point now = Clock::time_point{} + 1h;
  WindowRetry retry{"main", [this] { return now; }};
  const std::string root = service_root_url();

  // Runs the timers given so far, as the event loop would once their delay has passed.
  void run_timers() {
    // The list is taken out before any timer runs, because a timer's work may arm another one.
    // That one lands in the shell's emptied list and waits for the next call, and the loop is not
    // disturbed.
    auto timers = std::move(test.shell.timers);
    test.shell.timers.clear();
    for (auto& timer : timers) {
      // The delays add up in the order of arming, even for timers armed at the same moment: delays
      // of 5s and 0s both run with the clock 5s later.
      now += timer.delay;
      timer.work();
    }
  }
  std::vector<std::string> navigations() const {
    std::vector<std::string> found;
    for (const auto& entry : test.shell.log())
      if (entry.starts_with("navigate ")) found.push_back(entry);
    return found;
  }
};

TEST_F(RetryFixture, AnAttemptLoadsTheErrorPagesAddressWhenItsWaitHasPassedAndTheWaitsGrow) {
  test.add("main", true);
  EXPECT_EQ(retry.error_page_shown(test.shell, {ErrorPageCause::unreachable, root}), 5s);
  ASSERT_EQ(test.shell.timers.size(), 1u);
  EXPECT_EQ(test.shell.timers[0].delay, 5s);
  run_timers();
  EXPECT_EQ(navigations(), std::vector<std::string>{"navigate main"});
  EXPECT_EQ(test.shell.window("main")->address, root);
  retry.page_load(LoadEvent::started, root); // the attempt's own load
  now += 1s;
  // The wait doubles to 10s, which shows that the load reported above was recognised as the
  // attempt's own. Taken for the user's, it would have brought the wait back to 5s.
  EXPECT_EQ(retry.error_page_shown(test.shell, {ErrorPageCause::unreachable, root}), 10s);
}

TEST_F(RetryFixture, ATimerThatRunsEarlyWaitsOnAndOneArmedBeforeALoadDoesNothing) {
  test.add("main", true);
  retry.error_page_shown(test.shell, {ErrorPageCause::unreachable, root});
  // The timer is run by hand because `run_timers` would first move the clock by its full delay,
  // and then it could not be early.
  auto early = std::move(test.shell.timers);
  test.shell.timers.clear();
  now += 4s;
  early[0].work();
  EXPECT_TRUE(navigations().empty());
  ASSERT_EQ(test.shell.timers.size(), 1u);
  // Four of the five seconds have passed, so the timer arms a new one for the remaining second and
  // loads nothing.
  EXPECT_EQ(test.shell.timers[0].delay, 1s);

  // The user's "Try again" loads the service: the timer armed before finds nothing to do, and the
  // page of the service that loads keeps nothing waiting.
  retry.page_load(LoadEvent::started, root);
  retry.page_load(LoadEvent::finished, root);
  run_timers();
  // With the service's page showing there is nothing to retry, so the event arms no timer.
  retry.system_event(test.shell, SystemEvent::network_available);
  run_timers();
  EXPECT_TRUE(navigations().empty());
  EXPECT_TRUE(test.shell.timers.empty());
}

TEST_F(RetryFixture, TheNetworksReturnTriesAtOnceAndAPageNotRetriedArmsNothing) {
  test.add("main", true);
  retry.error_page_shown(test.shell, {ErrorPageCause::unreachable, root});
  retry.system_event(test.shell, SystemEvent::resumed);
  ASSERT_EQ(test.shell.timers.size(), 2u);
  // No attempt has begun yet, so the two-second distance does not apply and the delay is zero. The
  // earlier timer stays in the shell's list; both run below, and together they may load the page
  // once.
  EXPECT_EQ(test.shell.timers[1].delay, 0ms);
  run_timers();
  EXPECT_EQ(navigations().size(), 1u) << "the timer armed first was replaced";

  test.shell.clear_log();
  // No wait is returned for a repeated crash, and the network event that follows does not start
  // one either.
  EXPECT_EQ(retry.error_page_shown(test.shell, {ErrorPageCause::repeated_crash, root}), std::nullopt);
  retry.system_event(test.shell, SystemEvent::network_available);
  run_timers();
  EXPECT_TRUE(navigations().empty());
}

TEST_F(RetryFixture, TheServiceWindowHandsItsErrorPageAndLoadsToTheApplicationsSchedule) {
  test.app.state().update.check_started = true; // no check thread: it would outlive this application
  // The description carries the handlers that the shell would call. The test calls them directly
  // and then looks at the schedule in the application's state, which shows that the two are
  // connected.
  auto description = service_window(test.app, std::nullopt);
  test.shell.add_window(description, true);
  ASSERT_TRUE(description.handlers.error_page);
  const auto wait = description.handlers.error_page({ErrorPageCause::unreachable, root});
  ASSERT_TRUE(wait);
  // A range and not an exact value, because the spread may take up to a fifth off the first wait
  // of 5s.
  EXPECT_GE(*wait, 4s);
  EXPECT_LE(*wait, 5s);
  description.handlers.page_load(LoadEvent::started, root);
  description.handlers.page_load(LoadEvent::finished, root);
  EXPECT_EQ(test.app.state().service_retry.schedule().next_attempt(), std::nullopt);
  // A page of another address (the shell's own pages) changes nothing.
  EXPECT_LE(description.handlers.error_page({ErrorPageCause::unreachable, root}), 5s);
  // The same report as above that ended the wait, but for the error page's own address. If it
  // counted as a success, showing the error page would cancel the retry it announces.
  description.handlers.page_load(LoadEvent::finished, "quorvale://localhost/load-error");
  EXPECT_NE(test.app.state().service_retry.schedule().next_attempt(), std::nullopt);
}

} // namespace
} // namespace desktop
