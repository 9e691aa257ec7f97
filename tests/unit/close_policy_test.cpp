// What closing each window does, through the same close request a user's click makes.
#include "desktop/close_policy.hpp"

#include "test_app.hpp"

#include <gtest/gtest.h>

#include <optional>
#include <string>
#include <vector>

namespace desktop {
namespace {

using testing::FakeShell;
using Op = FakeShell::Operation;

// Sends one close request per row through a fake shell whose handler asks close_policy, then
// compares the decision, the windows left, which of them are hidden, and the exit status. A
// prevented close keeps its window but hides it, while an allowed one removes it. The exit status
// stays empty unless that close ends the client.
struct CloseCase {
  const char* name;
  std::vector<std::string> windows; // present before, all visible
  std::string closed;
  CloseDecision decision;
  std::vector<std::string> remaining; // windows left afterwards
  std::vector<std::string> hidden;    // of those, the hidden ones
  std::optional<int> exit_status;
};

TEST(ClosePolicy, DecidesByLabel) {
  const CloseCase cases[] = {
      {"update closes and the client runs on", {"main", "update", "launcher"}, "update", CloseDecision::allow,
       {"launcher", "main"}, {}, std::nullopt},
      {"downloads is only hidden", {"main", "downloads"}, "downloads", CloseDecision::prevent,
       {"downloads", "main"}, {"downloads"}, std::nullopt},
      {"launcher is only hidden while main exists", {"main", "launcher"}, "launcher", CloseDecision::prevent,
       {"launcher", "main"}, {"launcher"}, std::nullopt},
      {"launcher without main ends the client", {"launcher"}, "launcher", CloseDecision::allow, {}, {}, 0},
      {"main ends the client even with update and downloads open", {"main", "update", "downloads", "launcher"},
       "main", CloseDecision::allow, {"downloads", "launcher", "update"}, {}, 0},
      {"any other label ends the client", {"main", "about"}, "about", CloseDecision::allow, {"main"}, {}, 0},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.name);
    FakeShell shell;
    for (const auto& label : c.windows) {
      WindowDescription description;
      description.label = label;
      shell.add_window(std::move(description), /*visible=*/true);
    }
    std::optional<CloseDecision> decision;
    // The assignment records the decision for the checks below and passes the same value on to the
    // shell. If the handler never ran, the optional would stay empty and the comparison would
    // fail.
    shell.close_handler = [&](std::string_view label) { return *(decision = close_policy(shell, label)); };

    ASSERT_TRUE(shell.request_close(c.closed).has_value());

    EXPECT_EQ(decision, c.decision);
    std::vector<std::string> remaining;
    std::vector<std::string> hidden;
    // Labels are probed in alphabetical order, so the rows must list their windows in that order
    // too. A label new to the table has to be added here, or its window goes unnoticed.
    for (const auto* label : {"about", "downloads", "launcher", "main", "update"}) {
      if (const auto* window = shell.window(label)) {
        remaining.emplace_back(label);
        if (!window->visible) hidden.emplace_back(label);
      }
    }
    EXPECT_EQ(remaining, c.remaining);
    EXPECT_EQ(hidden, c.hidden);
    EXPECT_EQ(shell.exit_status(), c.exit_status);
  }
}

TEST(ClosePolicy, AFailedHideStillPreventsTheClose) {
  FakeShell shell;
  WindowDescription downloads;
  downloads.label = "downloads";
  shell.add_window(std::move(downloads), true);
  // Calls the policy directly with hiding made to fail: the error must not turn into an allowed
  // close or end the client.
  shell.fail({Op::hide, "downloads"}, "no UI thread");
  EXPECT_EQ(close_policy(shell, "downloads"), CloseDecision::prevent);
  EXPECT_EQ(shell.exit_status(), std::nullopt);
}

} // namespace
} // namespace desktop
