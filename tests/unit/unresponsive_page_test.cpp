// The offer for a page that stops answering: when it comes, that it comes once, that it goes when
// the page answers again, and what the user's answers do, for both ways web views report it.
#include "desktop/unresponsive_page.hpp"
#include "fake_shell.hpp"

#include <gtest/gtest.h>

#include <algorithm>
#include <chrono>
#include <memory>
#include <string>
#include <vector>

namespace desktop {
namespace {

using namespace std::chrono_literals;
using testing::FakeShell;

// Two kinds of step share this type: `unresponsive` and `responsive` are reports from the web
// view, `wait` and `reload` are the user's answers to an offer.
enum class Event { unresponsive, responsive, wait, reload };

struct Step {
  std::chrono::seconds at;
  Event event;
  unsigned offer = 1; // the offer an answer is for
};

// The rule on the fake shell's timers, on a clock of whole seconds: each timer runs when its time
// has come, in order, between the steps.
class Timeline {
public:
  // The hooks only note what they are told and the second it happened, so a test compares one list
  // of texts. `m_page` holds on to `m_shell` for its timers, which is why the shell is declared
  // first and destroyed last of the two.
  explicit Timeline(UnresponsiveReports reports)
      : m_page(std::make_unique<UnresponsivePage>(
            m_shell, reports,
            UnresponsivePage::Hooks{[this](unsigned offer) { note("offer " + std::to_string(offer)); },
                                    [this](unsigned offer) { note("withdraw " + std::to_string(offer)); },
                                    [this] { note("reload"); }})) {}

  // Plays every timer due up to and including `until`. The loop looks for new timers on each turn
  // because the work of one timer may set another that is also due before `until`.
  void run_until(std::chrono::seconds until) {
    for (;;) {
      take_new_timers();
      // Of timers due at the same moment the one set first runs first: `min_element` returns the
      // first of equals, and `m_due` keeps the order in which timers were set.
      const auto next = std::min_element(m_due.begin(), m_due.end(),
                                         [](const Due& a, const Due& b) { return a.at < b.at; });
      if (next == m_due.end() || next->at > until) break;
      // The clock moves to the timer's own time before its work runs, so notes carry that time and
      // timers set by the work count from it. The work is moved out of the shell's list first, as
      // running it may add to that list.
      m_now = next->at;
      auto work = std::move(m_shell.timers[next->index].work);
      m_due.erase(next);
      work();
    }
    // Set even when no timer ran. Nothing stops the clock from going back, so steps must be given
    // in order of time.
    m_now = until;
  }
  // Timers come before the event of the same second: with an offer due at 5s, a step at 5s acts
  // after that offer was made.
  void step(const Step& step) {
    run_until(step.at);
    switch (step.event) {
    case Event::unresponsive: m_page->unresponsive(); break;
    case Event::responsive: m_page->responsive(); break;
    case Event::wait: m_page->answered(step.offer, UnresponsiveAnswer::wait); break;
    case Event::reload: m_page->answered(step.offer, UnresponsiveAnswer::reload); break;
    }
  }
  // After this there is no page to report to, so only `run_until` and `seen` may still be called.
  void end_watch() { m_page.reset(); }
  const std::vector<std::string>& seen() const { return m_seen; }

private:
  struct Due {
    std::chrono::milliseconds at;
    std::size_t index;
  };
  // A delay counts from `m_now`, so new timers must be taken before the clock moves. A timer set
  // by a step at 6s with a delay of 30s is taken at the start of the next `run_until`, while
  // `m_now` is still 6s, and falls due at 36s.
  void take_new_timers() {
    for (; m_taken < m_shell.timers.size(); ++m_taken) m_due.push_back({m_now + m_shell.timers[m_taken].delay, m_taken});
  }
  void note(const std::string& what) {
    m_seen.push_back(what + " at " + std::to_string(std::chrono::duration_cast<std::chrono::seconds>(m_now).count()) + "s");
  }

  FakeShell m_shell;
  std::unique_ptr<UnresponsivePage> m_page;
  std::chrono::milliseconds m_now{0};
  // How many of the shell's timers are already in `m_due`. Timers that ran stay in the shell's
  // list with their work moved out, so the stored indices remain valid.
  std::size_t m_taken = 0;
  std::vector<Due> m_due;
  std::vector<std::string> m_seen;
};

// Both ends are included: every 2s from 0s to 10s gives six reports, the last at 10s.
std::vector<Step> reports_every(std::chrono::seconds interval, std::chrono::seconds from, std::chrono::seconds to) {
  std::vector<Step> steps;
  for (auto at = from; at <= to; at += interval) steps.push_back({at, Event::unresponsive});
  return steps;
}

// At equal times the steps of the first list stay ahead of those of the second, because the sort
// is stable.
std::vector<Step> merged(std::vector<Step> steps, const std::vector<Step>& more) {
  steps.insert(steps.end(), more.begin(), more.end());
  std::stable_sort(steps.begin(), steps.end(), [](const Step& a, const Step& b) { return a.at < b.at; });
  return steps;
}

TEST(UnresponsivePage, TheOfferComesOnceAfterTheWaitAndGoesWhenThePageAnswersAgain) {
  using enum Event;
  struct Case {
    const char* name;
    UnresponsiveReports reports;
    std::vector<Step> steps;
    std::vector<std::string> seen;
  };
  const auto on_change = UnresponsiveReports::on_change;
  const auto repeated = UnresponsiveReports::repeated;
  const auto every_2s = reports_every(2s, 0s, 120s);
  // The expected seconds follow from three waits: 5s before the first offer, 30s after Wait, 15s
  // of silence for repeated reports. So Wait at 6s gives 36s; with reports every 2s, Wait at 7s
  // ends at 37s and the report at 38s brings the offer. After Reload at 7s the new spell starts
  // with the report at 8s, its wait ends at 13s, and the report at 14s offers again.
  const std::vector<Case> cases{
      {"a page that stays unresponsive is offered once, after the wait", on_change, {{0s, unresponsive}},
       {"offer 1 at 5s"}},
      {"further reports neither restart the wait nor offer again", on_change,
       {{0s, unresponsive}, {2s, unresponsive}, {6s, unresponsive}, {9s, unresponsive}}, {"offer 1 at 5s"}},
      {"a page that answers within the wait is never offered", on_change, {{0s, unresponsive}, {4s, responsive}}, {}},
      {"a new spell waits in full: the last spell's wait does not offer early", on_change,
       {{0s, unresponsive}, {3s, responsive}, {4s, unresponsive}}, {"offer 1 at 9s"}},
      {"answering again takes the offer away, and its late answer does nothing", on_change,
       {{0s, unresponsive}, {7s, responsive}, {8s, reload}, {9s, wait}}, {"offer 1 at 5s", "withdraw 1 at 7s"}},
      {"Wait asks again only after the longer wait", on_change, {{0s, unresponsive}, {6s, wait}},
       {"offer 1 at 5s", "offer 2 at 36s"}},
      {"Wait, then the page answers: nothing more", on_change, {{0s, unresponsive}, {6s, wait}, {20s, responsive}},
       {"offer 1 at 5s"}},
      {"Reload loads the page once; a second answer does nothing; a later hang is a new spell", on_change,
       {{0s, unresponsive}, {6s, reload}, {7s, reload}, {7s, wait}, {10s, unresponsive}},
       {"offer 1 at 5s", "reload at 6s", "offer 2 at 15s"}},
      {"an answer to an older offer does nothing", on_change,
       {{0s, unresponsive}, {6s, wait}, {40s, reload, 1}, {41s, wait, 3}}, {"offer 1 at 5s", "offer 2 at 36s"}},
      {"repeated reports: one offer, on the first report after the wait", repeated, every_2s, {"offer 1 at 6s"}},
      {"repeated reports: a single report and then silence is never offered", repeated, {{0s, unresponsive}}, {}},
      {"repeated reports: silence takes the offer away", repeated, reports_every(2s, 0s, 10s),
       {"offer 1 at 6s", "withdraw 1 at 25s"}},
      {"repeated reports: Wait asks again after the longer wait, at the next report", repeated,
       merged(every_2s, {{7s, wait}}), {"offer 1 at 6s", "offer 2 at 38s"}},
      {"repeated reports: Reload, and reports that go on make a new spell", repeated,
       merged(every_2s, {{7s, reload}}), {"offer 1 at 6s", "reload at 7s", "offer 2 at 14s"}},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.name);
    // A new timeline for each case, so the clock starts at 0s and offers are numbered from 1.
    Timeline timeline(c.reports);
    for (const auto& step : c.steps) timeline.step(step);
    // Past every wait, short of the silence after the last of the two minutes of reports.
    timeline.run_until(130s);
    EXPECT_EQ(timeline.seen(), c.seen);
  }
}

// The timers stay in the shell when the page object is destroyed at 3s, and `run_until` still runs
// their work. That work must therefore notice that its page is gone instead of using it.
TEST(UnresponsivePage, AWaitThatEndsAfterTheWindowIsGoneDoesNothing) {
  for (auto reports : {UnresponsiveReports::on_change, UnresponsiveReports::repeated}) {
    Timeline timeline(reports);
    timeline.step({0s, Event::unresponsive});
    timeline.step({3s, Event::unresponsive});
    timeline.end_watch();
    timeline.run_until(200s);
    EXPECT_TRUE(timeline.seen().empty());
  }
}

TEST(UnresponsivePage, TheOfferSpeaksEachOfTheClientsLanguagesAndEnglishForOthers) {
  std::vector<std::string> messages;
  for (const char* language : {"en", "de", "fr", "es", "it", "ru"}) {
    const auto texts = unresponsive_offer_texts(language);
    EXPECT_FALSE(texts.wait.empty() || texts.reload.empty() || texts.wait == texts.reload) << language;
    messages.push_back(texts.message);
  }
  // `unique` only finds equal neighbours, so the messages are sorted first. Reaching `end()` means
  // that no two languages share a message, which would also show up if one of them fell back to
  // English.
  std::sort(messages.begin(), messages.end());
  EXPECT_EQ(std::unique(messages.begin(), messages.end()), messages.end());
  EXPECT_EQ(unresponsive_offer_texts("pt").message, unresponsive_offer_texts("en").message);
}

} // namespace
} // namespace desktop
