// The rules every backend keeps for a window: local windows stay on the local origin, a window
// comes back when its web process ends, and downloads go through the window's handlers.
#include "desktop/config.hpp"
#include "desktop/crash_recovery.hpp"
#include "desktop/downloads/reports.hpp"
#include "desktop/downloads/window.hpp"
#include "desktop/local_windows.hpp"
#include "desktop/update/check.hpp"
#include "desktop/update/prompt.hpp"
#include "test_app.hpp"

#include <gtest/gtest.h>

#include <string>
#include <vector>

namespace desktop {
namespace {

using namespace std::chrono_literals;

TEST(LocalWindows, EveryWindowOfPackedPagesKeepsToTheLocalOriginAndOpensNothing) {
  struct Case {
    const char* url;
    bool launcher, update, downloads;
  };
  const std::vector<Case> cases{
      {"quorvale://localhost/index.html", true, false, false},
      {"quorvale://localhost/", true, false, false},
      {"quorvale://localhost/update.html", true, true, false},
      {"quorvale://localhost/download-status.html?x#y", true, false, true},
#ifdef _WIN32
      {"https://quorvale.localhost/index.html", true, false, false}, // the web view's form of the origin
#else
      {"https://quorvale.localhost/index.html", false, false, false}, // the web form is the Windows one
#endif
      {"quorvale://localhost:8080/index.html", false, false, false},
      {"quorvale://user@localhost/index.html", false, false, false},
      {"quorvale://other/index.html", false, false, false},
      {"file:///home/user/dropped.txt", false, false, false}, // a file dropped on the window
      {"https://quorvale.app/", false, false, false},
      {"https://get.quorvale.app/site/downloads", false, false, false},
      {"mailto:someone@example.com", false, false, false},
      {"about:blank", false, false, false},
      {"data:text/html,<p>x</p>", false, false, false},
      {"index.html", false, false, false},
      {"", false, false, false},
  };
  // The prompt and the downloads window as the application builds them into its shell, so that a
  // handler that reached for the shell would show in its record. The launcher's handlers are
  // made before there is an application.
  testing::TestApp t;
  t.add(labels::main, true);
  run_update_check(t.app, [] { return std::optional<std::string>("0.6.0"); });
  ASSERT_TRUE(create_downloads_window(t.app, labels::main).has_value());
  ASSERT_NE(t.shell.window(labels::update), nullptr);
  ASSERT_NE(t.shell.window(labels::downloads), nullptr);
  t.shell.clear_log();
  const WindowDescription launcher = launcher_window();
  const WindowDescription& update = t.shell.window(labels::update)->description;
  const WindowDescription& downloads = t.shell.window(labels::downloads)->description;
  for (const auto* window : {&launcher, &update, &downloads}) {
    EXPECT_EQ(window->content, Content::packed_page) << window->label;
    ASSERT_TRUE(window->handlers.navigation) << window->label;
  }
  for (const auto& c : cases) {
    // Whoever asked: the user, the page itself or a load of unknown origin.
    for (const auto source : {NavigationSource::user, NavigationSource::top_level, NavigationSource::unknown}) {
      const Navigation navigation{c.url, source};
      EXPECT_EQ(launcher.handlers.navigation(navigation), c.launcher) << c.url;
      EXPECT_EQ(update.handlers.navigation(navigation), c.update) << c.url;
      EXPECT_EQ(downloads.handlers.navigation(navigation), c.downloads) << c.url;
      EXPECT_EQ(stays_on_local_origin(navigation), c.launcher) << c.url;
    }
  }
  // What a local window refuses, it refuses: nothing goes to the browser instead, not even a
  // window the page asked for.
  for (const auto* window : {&update, &downloads}) {
    ASSERT_TRUE(window->handlers.new_window) << window->label;
    for (const auto& c : cases) window->handlers.new_window(c.url);
  }
  EXPECT_TRUE(t.shell.opened().empty());
  EXPECT_TRUE(t.shell.log().empty());
}

TEST(CrashRecovery, AProcessEndingAgainSoonLeavesALocalWindowAndShowsTheServiceWindowTheErrorPage) {
  using Action = Recovery::Action;
  const auto start = std::chrono::steady_clock::time_point() + 1h;
  struct End {
    std::chrono::seconds after_start;
    std::string page;
    std::optional<std::string> error_page_retry;
    Action action;
    bool repeated;
    std::string retry;
  };
  struct Case {
    const char* name;
    bool local;
    std::vector<End> ends;
  };
  const std::string service = "https://quorvale.app/channels/7";
  const std::string local = "quorvale://localhost/index.html";
  const std::vector<Case> cases{
      {"a local window once, then it is left as it is while its process keeps ending", true,
       {{0s, local, {}, Action::reload, false, ""}, {1s, local, {}, Action::leave, true, ""},
        {2s, local, {}, Action::leave, true, ""}, {11s, local, {}, Action::leave, true, ""}}},
      {"a local window ten seconds apart reloads, and each end counts from the one before", true,
       {{0s, local, {}, Action::reload, false, ""}, {10s, local, {}, Action::reload, false, ""},
        {30s, local, {}, Action::reload, false, ""}, {39s, local, {}, Action::leave, true, ""},
        {50s, local, {}, Action::reload, false, ""}}},
      {"the service once, then the error page for it", false,
       {{0s, service, {}, Action::reload, false, ""}, {9s, service, {}, Action::show_error_page, true, service}}},
      {"ten seconds apart is no repeat", false,
       {{0s, service, {}, Action::reload, false, ""}, {10s, service, {}, Action::reload, false, ""},
        {25s, service, {}, Action::reload, false, ""}}},
      {"each end counts from the one before", false,
       {{0s, service, {}, Action::reload, false, ""}, {10s, service, {}, Action::reload, false, ""},
        {19s, service, {}, Action::show_error_page, true, service}}},
      {"the error page shows itself again with the address it offers", false,
       {{0s, service, {}, Action::reload, false, ""},
        {5s, "quorvale://localhost/load-error", service, Action::show_error_page, true, service},
        {60s, "quorvale://localhost/load-error", service, Action::show_error_page, false, service}}},
  };
  for (const auto& c : cases) {
    CrashHistory history;
    for (const auto& end : c.ends) {
      SCOPED_TRACE(std::string(c.name) + " at " + std::to_string(end.after_start.count()) + " s");
      const auto retry = end.error_page_retry ? std::optional<std::string_view>(*end.error_page_retry) : std::nullopt;
      const Recovery recovery = recover_from_crash(history, start + end.after_start, c.local, end.page, retry);
      EXPECT_EQ(recovery.action, end.action);
      EXPECT_EQ(recovery.repeated, end.repeated);
      EXPECT_EQ(recovery.retry_address, end.retry);
      EXPECT_EQ(history.last_end, start + end.after_start);
    }
  }
}

TEST(CrashRecovery, TheNoticeForALeftWindowIsOneLineNamingTheWindow) {
  const std::string notice = crash_loop_notice("downloads");
  EXPECT_NE(notice.find("window downloads"), std::string::npos) << notice;
  EXPECT_EQ(notice.find('\n'), std::string::npos) << notice;
}

TEST(CrashRecovery, ALostBrowserProcessIsRecreatedOnceAndASecondLossWithinAMinuteEndsTheClient) {
  using namespace std::chrono_literals;
  const auto start = std::chrono::steady_clock::time_point{} + 1h;
  struct Case {
    std::string name;
    std::vector<std::chrono::seconds> losses; // after start
    std::vector<BrowserLossAction> actions;
  };
  using enum BrowserLossAction;
  const Case cases[] = {
      {"a first loss", {0s}, {recreate}},
      {"a second loss soon after", {0s, 5s}, {recreate, end_client}},
      {"a second loss just within the minute", {0s, 59s}, {recreate, end_client}},
      {"a second loss a minute later", {0s, 60s}, {recreate, recreate}},
      {"losses each more than a minute apart", {0s, 90s, 200s}, {recreate, recreate, recreate}},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.name);
    BrowserLossHistory history;
    std::vector<BrowserLossAction> actions;
    for (const auto after : c.losses) actions.push_back(recover_from_browser_loss(history, start + after));
    EXPECT_EQ(actions, c.actions);
  }
  EXPECT_EQ(browser_loss_status, 101);
  const std::string message = browser_loss_message();
  EXPECT_NE(message.find("browser process"), std::string::npos) << message;
  EXPECT_NE(message.find("WebView2"), std::string::npos) << message;
}

TEST(DownloadReports, TheWindowsHandlerChoosesTheDestinationOrRefuses) {
  EXPECT_FALSE(start_download(WindowHandlers{}, "https://quorvale.app/f", "https://quorvale.app/", "C:/d/f.txt").allowed);

  WindowHandlers handlers;
  DownloadRequest seen;
  handlers.download_requested = [&](DownloadRequest& request) {
    seen = request;
    if (request.url.ends_with("refused")) return false;
    request.destination = std::filesystem::path("C:/d") / "f (1).txt";
    return true;
  };
  const DownloadStart started = start_download(handlers, "https://quorvale.app/f", "https://quorvale.app/c", "C:/d/f.txt");
  EXPECT_TRUE(started.allowed);
  EXPECT_EQ(started.destination, std::filesystem::path("C:/d/f (1).txt"));
  EXPECT_EQ(seen.url, "https://quorvale.app/f");
  EXPECT_EQ(seen.page_url, "https://quorvale.app/c");
  EXPECT_EQ(seen.destination, std::filesystem::path("C:/d/f.txt"));
  EXPECT_FALSE(start_download(handlers, "https://quorvale.app/refused", "https://quorvale.app/", "C:/d/f.txt").allowed);
  // A backend may report the bare name its web view suggests.
  EXPECT_TRUE(start_download(handlers, "https://quorvale.app/f", std::nullopt, "f.txt").allowed);
  EXPECT_EQ(seen.destination, std::filesystem::path("f.txt"));
  EXPECT_EQ(seen.page_url, std::nullopt);
}

TEST(DownloadReports, TheEndComesFromTheOperationsState) {
  EXPECT_EQ(download_end(DownloadState::in_progress, "u", "p", "C:/d/f.txt"), std::nullopt);
  const auto done = download_end(DownloadState::completed, "u", "p", "C:/d/f.txt");
  ASSERT_TRUE(done);
  EXPECT_EQ(done->url, "u");
  EXPECT_EQ(done->page_url, "p");
  EXPECT_TRUE(done->success);
  EXPECT_EQ(done->path, std::filesystem::path("C:/d/f.txt"));
  const auto failed = download_end(DownloadState::interrupted, "u", std::nullopt, "");
  ASSERT_TRUE(failed);
  EXPECT_FALSE(failed->success);
  EXPECT_EQ(failed->path, std::nullopt);
}

TEST(DownloadReports, AnInterruptionIsResumedABoundedNumberOfTimesThenCancelled) {
  int interruptions = 0;
  // One the web view cannot resume ends the download, whatever came before.
  EXPECT_EQ(interruption_step(false, false, interruptions), InterruptionStep::fail);
  EXPECT_EQ(interruptions, 0);
  // The client resumes a resumable one itself; the causes the web view may resume are left to it.
  EXPECT_EQ(interruption_step(true, false, interruptions), InterruptionStep::resume);
  EXPECT_EQ(interruption_step(true, true, interruptions), InterruptionStep::wait);
  for (int i = 2; i < interruption_tries; ++i)
    EXPECT_EQ(interruption_step(true, false, interruptions), InterruptionStep::resume);
  // Past the tries every resumable interruption is cancelled, the self-resuming ones too.
  EXPECT_EQ(interruption_step(true, true, interruptions), InterruptionStep::cancel);
  EXPECT_EQ(interruption_step(true, false, interruptions), InterruptionStep::cancel);
  EXPECT_EQ(interruption_step(false, false, interruptions), InterruptionStep::fail);
}

} // namespace
} // namespace desktop
