// What the service window does when its page stops answering (a script that never returns, a busy
// machine): after a short wait the user is offered to wait for it or to load it again. The backend
// reports what its web view says of the page's process and shows what this rule decides.
#pragma once

#include "desktop/shell.hpp"

#include <chrono>
#include <functional>
#include <memory>
#include <string>
#include <string_view>

namespace desktop {

// From the first report to the offer. The web views report a page only once it has failed to
// answer for a while already (WebKit after about three seconds, WebView2 "every few seconds"), so
// five more seconds make eight or more of a page that does not react: long enough for the service's
// heaviest honest work (a large channel's first paint) to end on its own, short enough that the
// user has not yet given up on the window.
inline constexpr std::chrono::seconds unresponsive_offer_delay{5};
// After "Wait": a page that is still unresponsive this much later is offered again, not sooner.
inline constexpr std::chrono::seconds unresponsive_wait_again{30};
// A web view that repeats its report while the page stays unresponsive and sends none once it is
// back (WebView2): a page not reported for this long is taken as responsive again.
inline constexpr std::chrono::seconds unresponsive_report_silence{15};

// How the web view reports the page: on each change (responsive or not), or repeatedly while it is
// unresponsive and then no more.
enum class UnresponsiveReports { on_change, repeated };

enum class UnresponsiveAnswer { wait, reload };

struct UnresponsiveOfferTexts {
  std::string message;
  std::string wait;
  std::string reload;
};

// The offer's texts in the client's language (one of the six), English for any other.
UnresponsiveOfferTexts unresponsive_offer_texts(std::string_view language);

// One window's page. Its waits run on the shell's timers (`run_after`); a wait that ends after the
// watch is gone does nothing. Everything on the UI thread.
class UnresponsivePage {
public:
  struct Hooks {
    // Shows the offer numbered `offer`; its answer comes back through answered() with that number.
    std::function<void(unsigned offer)> offer;
    // Takes the offer numbered `offer` away unanswered (the page is responsive again).
    std::function<void(unsigned offer)> withdraw;
    // Loads the window's current page again in a new process of its own.
    std::function<void()> reload;
  };

  UnresponsivePage(Shell& shell, UnresponsiveReports reports, Hooks hooks);
  ~UnresponsivePage();
  UnresponsivePage(const UnresponsivePage&) = delete;
  UnresponsivePage& operator=(const UnresponsivePage&) = delete;

  // The web view reports the page unresponsive (again).
  void unresponsive();
  // The web view reports the page responsive again: an offer on screen is taken away.
  void responsive();
  // The user's answer to the offer `offer`; an answer to an offer taken away or already answered
  // changes nothing.
  void answered(unsigned offer, UnresponsiveAnswer answer);

private:
  struct State;
  std::shared_ptr<State> m_state;
};

} // namespace desktop
