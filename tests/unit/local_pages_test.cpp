// The local pages' web views let go once the service has opened and nothing local is needed, and
// made again on demand, with the download status events that wait for them.
#include "desktop/commands.hpp"
#include "desktop/downloads/handler.hpp"
#include "desktop/downloads/window.hpp"
#include "desktop/state.hpp"
#include "test_app.hpp"

#include <gtest/gtest.h>
#include <unistd.h>

#include <algorithm>
#include <fstream>

namespace desktop {
namespace {

using testing::ReplyRecorder;
using testing::TestApp;

constexpr const char* service_page = "https://quorvale.app/channels/7";

// The client after a successful connect: the hidden launcher, `main`, the hidden downloads window
// whose page is ready, and close requests that reach the core as the shells hand them over. A
// close the test holds back stays pending (as a toolkit delivers a close request later) until the
// test lets it through.
struct LocalWorld {
  LocalWorld() {
    m_folder = std::filesystem::temp_directory_path() /
               ("quorvale-local-pages-" + std::to_string(::getpid()) + "-" +
                ::testing::UnitTest::GetInstance()->current_test_info()->name() + "-" + std::to_string(++instances));
    std::filesystem::remove_all(m_folder);
    t.shell.downloads = m_folder;
    t.add("launcher");
    t.add("main", true);
    EXPECT_TRUE(create_downloads_window(t.app, "main").has_value());
    t.shell.close_handler = [this](std::string_view label) {
      if (hold_closes) {
        held.emplace_back(label);
        return CloseDecision::prevent;
      }
      return pages().close_requested(t.app, label);
    };
    EXPECT_EQ(ready(), "null");
    t.shell.clear_log();
  }
  ~LocalWorld() { std::filesystem::remove_all(m_folder); }
  LocalWorld(const LocalWorld&) = delete;
  LocalWorld& operator=(const LocalWorld&) = delete;

  LocalPages& pages() { return t.app.state().local_pages; }

  // The UI thread's queue: runs the work handed to run_after, and what that work hands on.
  void settle() {
    while (!t.shell.timers.empty()) {
      auto timer = std::move(t.shell.timers.front());
      t.shell.timers.erase(t.shell.timers.begin());
      timer.work();
    }
  }
  // The close requests held back reach the core now.
  void deliver_closes() {
    hold_closes = false;
    for (const auto& label : std::exchange(held, {})) ASSERT_TRUE(t.shell.request_close(label).has_value());
  }

  std::string ready(const char* window = "downloads") {
    ReplyRecorder replies;
    commands::downloads_ready(CallContext{t.app, window, replies.reply()});
    return replies.first()->json;
  }
  void hide() {
    ReplyRecorder replies;
    commands::hide_downloads(CallContext{t.app, "downloads", replies.reply()});
    ASSERT_TRUE(replies.first()->ok);
  }
  std::filesystem::path start(const std::string& name) {
    DownloadRequest request{"https://quorvale.app/files/" + name, service_page, m_folder / name};
    EXPECT_TRUE(handle_download(t.app, request));
    return request.destination;
  }
  void finish(const std::filesystem::path& path) {
    std::ofstream(path) << "content";
    handle_download(t.app, DownloadEnd{"https://quorvale.app/files/" + path.filename().string(), service_page, path, true});
  }
  // The service's first page has loaded (its handler has hidden the launcher).
  void service_loaded() {
    pages().service_loaded(t.app);
    settle();
  }
  std::size_t count(const std::string& operation) const { return std::ranges::count(t.shell.log(), operation); }
  // The "state name" of each event delivered into the downloads page, in order.
  std::vector<std::string> delivered() const {
    std::vector<std::string> events;
    for (const auto& script : t.shell.scripts) {
      const auto name = script.find("\"name\":\"");
      const auto state = script.find("\"state\":\"");
      events.push_back(script.substr(state + 9, script.find('"', state + 9) - state - 9) + " " +
                       script.substr(name + 8, script.find('"', name + 8) - name - 8));
    }
    return events;
  }
  bool queue_empty() { return (*t.app.state().downloads.lock())->queued_events.empty(); }

  static inline int instances = 0; // worlds made inside a test get folders of their own
  TestApp t;
  std::filesystem::path m_folder;
  bool hold_closes = false;
  std::vector<std::string> held;
};

class LocalPagesLifetime : public ::testing::Test, public LocalWorld {};

TEST_F(LocalPagesLifetime, OnceTheServiceHasLoadedTheLauncherAndTheDownloadsWindowGo) {
  EXPECT_TRUE(t.shell.window("downloads"));
  service_loaded();
  EXPECT_FALSE(t.shell.window("launcher"));
  EXPECT_FALSE(t.shell.window("downloads"));
  EXPECT_TRUE(t.shell.window("main"));
  EXPECT_FALSE(t.shell.exit_status()); // letting go is no close of the user's: the client runs on
  // Later loads of the service find nothing more to let go.
  t.shell.clear_log();
  service_loaded();
  EXPECT_EQ(t.shell.log(), std::vector<std::string>{});
}

TEST_F(LocalPagesLifetime, EventsWaitAcrossTheRemakeAndArriveInOrderOnce) {
  service_loaded();
  t.shell.clear_log();
  const auto a = start("a.txt");
  // The first event makes the window again, as connect made it: hidden, no focus, no taskbar
  // button, owned by the service window.
  ASSERT_EQ(count("build downloads"), 1u);
  const auto& remade = t.shell.window("downloads")->description;
  EXPECT_FALSE(remade.visible);
  EXPECT_FALSE(remade.focus);
  EXPECT_TRUE(remade.skip_taskbar);
  EXPECT_EQ(remade.owner, "main");
  EXPECT_EQ(remade.address, "download-status.html");
  finish(a);
  start("b.txt");
  EXPECT_EQ(count("build downloads"), 1u); // one window for every waiting event
  EXPECT_TRUE(t.shell.scripts.empty());

  EXPECT_EQ(ready(), "null");
  EXPECT_EQ(delivered(), (std::vector<std::string>{"started a.txt", "finished a.txt", "started b.txt"}));
  EXPECT_TRUE(queue_empty());
  EXPECT_TRUE(t.shell.window("downloads")->visible);

  // Shown, it stays; hidden by its page once the panel has emptied, it goes again.
  settle();
  EXPECT_TRUE(t.shell.window("downloads"));
  hide();
  settle();
  EXPECT_FALSE(t.shell.window("downloads"));
  EXPECT_FALSE(t.shell.window("launcher"));
}

TEST_F(LocalPagesLifetime, AnEventWhileTheCloseIsOnItsWayWaitsForTheNextPage) {
  hold_closes = true;
  service_loaded();
  ASSERT_EQ(held, (std::vector<std::string>{"downloads", "launcher"}));
  // The old page still stands: it takes no event and its late "ready" counts for nothing.
  start("a.txt");
  EXPECT_EQ(ready(), "null");
  EXPECT_TRUE(t.shell.scripts.empty());
  EXPECT_EQ(count("build downloads"), 0u);

  deliver_closes();
  EXPECT_FALSE(t.shell.window("downloads"));
  settle();
  ASSERT_TRUE(t.shell.window("downloads")); // made again once the old one has gone
  EXPECT_FALSE(t.shell.window("launcher"));
  EXPECT_EQ(ready(), "null");
  EXPECT_EQ(delivered(), std::vector<std::string>{"started a.txt"});
}

TEST_F(LocalPagesLifetime, NothingGoesWhileALocalWindowIsNeeded) {
  struct Case {
    const char* name;
    std::function<void(LocalWorld&)> arrange;
  };
  const Case cases[] = {
      {"the service has not loaded yet", [](LocalWorld&) {}},
      {"the downloads window shows a row",
       [](LocalWorld& w) {
         w.start("a.txt");
         w.service_loaded();
       }},
      {"the update prompt is open",
       [](LocalWorld& w) {
         w.t.add("update", true);
         w.service_loaded();
       }},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.name);
    LocalWorld w;
    c.arrange(w);
    w.settle();
    EXPECT_TRUE(w.t.shell.window("launcher"));
    EXPECT_TRUE(w.t.shell.window("downloads"));
  }
}

TEST_F(LocalPagesLifetime, ClosingTheUpdatePromptOrTheDownloadsWindowLetsThePagesGo) {
  t.add("update", true);
  service_loaded();
  ASSERT_TRUE(t.shell.window("launcher"));
  ASSERT_TRUE(t.shell.request_close("update").has_value());
  settle();
  EXPECT_FALSE(t.shell.window("launcher"));
  EXPECT_FALSE(t.shell.window("downloads"));

  // Remade by a download, closed by the user: hidden, then let go.
  start("a.txt");
  ready();
  ASSERT_TRUE(t.shell.window("downloads")->visible);
  ASSERT_TRUE(t.shell.request_close("downloads").has_value());
  EXPECT_TRUE(t.shell.window("downloads"));
  EXPECT_FALSE(t.shell.window("downloads")->visible);
  settle();
  EXPECT_FALSE(t.shell.window("downloads"));
  EXPECT_FALSE(t.shell.exit_status());
}

TEST_F(LocalPagesLifetime, AServiceWindowThatFailsLaterBringsTheStartPageBackToConnect) {
  service_loaded();
  // A downloads window that fails leaves the service window: nothing for the start page to do.
  pages().start_page_needed(t.app);
  EXPECT_FALSE(t.shell.window("launcher"));

  // The service window fails and goes (with what it owns).
  t.shell.close_handler = nullptr;
  ASSERT_TRUE(t.shell.request_close("main").has_value());
  t.shell.clear_log();
  pages().start_page_needed(t.app);
  ASSERT_TRUE(t.shell.window("launcher"));
  const auto& launcher = t.shell.window("launcher")->description;
  EXPECT_EQ(launcher.address, "index.html");
  EXPECT_FALSE(launcher.visible); // it shows itself only when its connect fails
  EXPECT_EQ(t.shell.log(), std::vector<std::string>{"build launcher"});
  settle();
  EXPECT_TRUE(t.shell.window("launcher")); // not let go before a service page has loaded again
}

TEST_F(LocalPagesLifetime, AStartPageNeededWhileItIsBeingLetGoIsMadeOnceItHasGone) {
  hold_closes = true;
  service_loaded();
  t.shell.close_handler = [this](std::string_view label) {
    if (label == "main") return CloseDecision::allow;
    if (hold_closes) {
      held.emplace_back(label);
      return CloseDecision::prevent;
    }
    return pages().close_requested(t.app, label);
  };
  ASSERT_TRUE(t.shell.request_close("main").has_value());
  pages().start_page_needed(t.app);
  EXPECT_EQ(count("build launcher"), 0u);
  deliver_closes();
  settle();
  EXPECT_EQ(count("build launcher"), 1u);
  EXPECT_TRUE(t.shell.window("launcher"));
  EXPECT_FALSE(t.shell.exit_status());
}

TEST_F(LocalPagesLifetime, AStartPageThatCannotBeMadeEndsTheClient) {
  service_loaded();
  t.shell.close_handler = nullptr;
  ASSERT_TRUE(t.shell.request_close("main").has_value());
  t.shell.fail({testing::FakeShell::Operation::build_window, "launcher"}, "no web view");
  pages().start_page_needed(t.app);
  EXPECT_EQ(t.shell.exit_status(), 101);
}

} // namespace
} // namespace desktop
