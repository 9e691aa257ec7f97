// The rules the shell base keeps for every backend: what a backend's toolkit events become (a
// navigation decided and its refusal reported, a load's end reported or replaced by the error page,
// a download's start and end) and what reaches the decision seam the tests read.
#include "shell/shell_base.hpp"

#include <gtest/gtest.h>

#include <filesystem>
#include <ostream>
#include <optional>
#include <string>
#include <vector>

namespace desktop {
namespace {

// Drives the shared shell rules directly, with no toolkit behind them: a fixture holds a shell
// whose window operations do nothing, and one window whose handlers the tests fill in. A test
// calls the shell as a backend would, with a navigation, a load's start or end, or a download, and
// then reads what came out: the decisions gathered by the observer, the error pages handed over
// for loading, and what the window's own handlers were told. The window keeps its navigation state
// between calls, so the order of calls inside a test is part of what is tested.
struct FakeWindow : WindowBasics {
  NavigationState navigation;
  std::string error_page_retry;
  ErrorPageCause error_page_cause = ErrorPageCause::unreachable;
};

// A queue whose loop is never woken: the rules run on the calling thread, as a backend calls them.
class IdleQueue final : public UiQueue {
  bool wake() override { return true; }
};

// The fields are owned strings, so an entry stays valid after the observer call that made it.
// Equality lets a test compare a whole vector, which checks the order and number of reports as
// well as their content, and the stream operator makes a mismatch readable in the test output.
struct Reported {
  std::string kind, window, subject;
  bool operator==(const Reported&) const = default;
  friend std::ostream& operator<<(std::ostream& out, const Reported& r) {
    return out << r.kind << " " << r.window << " " << r.subject;
  }
};

struct LoadedErrorPage {
  std::string label, html, address;
};

class RulesShell final : public ShellBase<FakeWindow> {
public:
  // The observer captures this, so the shell must not be copied or moved once built; the fixture
  // keeps it as a member for that reason.
  explicit RulesShell(ShellSetup setup) : ShellBase(std::move(setup), std::make_unique<IdleQueue>()) {
    observe_decisions([this](const Decision& decision) {
      reported.push_back({std::string(decision.kind), std::string(decision.window), std::string(decision.subject)});
    });
  }

  std::vector<Reported> reported;
  std::vector<LoadedErrorPage> error_pages;
  // Counts the requests to watch system events; one failed load is expected to bring it to 1.
  int watching = 0;

  int run() override { return 0; }
  std::expected<std::filesystem::path, std::string> downloads_folder() override { return std::filesystem::path(); }
  Status open_with_default_handler(std::string_view) override { return {}; }
  void reveal_file(const std::filesystem::path&, std::function<void(Status)>) override {}

private:
  Status open_window(std::unique_ptr<FakeWindow>, WindowDescription, FakeWindow*) override { return {}; }
  Status show_window(FakeWindow&) override { return {}; }
  Status hide_window(FakeWindow&) override { return {}; }
  Status focus_window(FakeWindow&) override { return {}; }
  Status navigate_window(FakeWindow&, std::string_view) override { return {}; }
  Status close_window(FakeWindow&) override { return {}; }
  std::expected<Position, std::string> window_client_position(FakeWindow&) override { return Position{}; }
  std::expected<Size, std::string> window_client_size(FakeWindow&) override { return Size{}; }
  std::expected<Size, std::string> window_outer_size(FakeWindow&) override { return Size{}; }
  Status move_window(FakeWindow&, Position) override { return {}; }
  Status evaluate_in_window(FakeWindow&, std::string_view) override { return {}; }
  void quit_loop() override {}
  void start_timer(std::chrono::milliseconds, std::function<void()>) override {}
  std::string local_page_address(std::string_view page) const override { return "local://pages/" + std::string(page); }
  // Records the page instead of loading it, so no start or end follows by itself; a test has to
  // send those events.
  void load_error_page(FakeWindow& window, std::string html, const std::string& address) override {
    error_pages.push_back({window.label, std::move(html), address});
  }
  void watch_system_events() override { ++watching; }
};

class ShellBaseRules : public ::testing::Test {
protected:
  ShellBaseRules() : shell(setup()) {
    window.label = "main";
    // The slash after the host is part of the prefix, so a longer host name that merely begins the
    // same way is refused.
    window.handlers.navigation = [](const Navigation& navigation) {
      return navigation.url.starts_with("https://quorvale.app/");
    };
  }
  // Members are destroyed after this body, so the shell still exists while its folder is removed.
  ~ShellBaseRules() override { std::filesystem::remove_all(folder); }

  // Called from the constructor's initialiser list, so it may use no member declared after folder.
  // It creates the folder but not the permissions file, of which the shell gets just the path.
  ShellSetup setup() {
    std::filesystem::create_directories(folder);
    ShellSetup made;
    made.permissions_file = folder / "permissions.json";
    return made;
  }

  // The test's name keeps the tests of this fixture in separate folders. It can be read here
  // because the fixture is built while its test is current; outside a running test
  // current_test_info() is null.
  std::filesystem::path folder = std::filesystem::temp_directory_path() /
                                 ("quorvale-shell-base-" + std::to_string(::testing::UnitTest::GetInstance()->random_seed()) +
                                  "-" + ::testing::UnitTest::GetInstance()->current_test_info()->name());
  // Must stay below folder: members are initialised in the order of declaration, and setup() reads
  // folder to build this one.
  RulesShell shell;
  FakeWindow window;
};

TEST_F(ShellBaseRules, ANavigationIsDecidedByTheWindowsPolicyAndOnlyARefusalIsReported) {
  using enum NavigationSource;
  // Allowed, so it must be missing from the reports compared at the end.
  EXPECT_TRUE(shell.decide_navigation(window, "https://quorvale.app/inbox", user));
  EXPECT_FALSE(shell.decide_navigation(window, "https://other.example/", top_level));
  // The error page goes through while the shell loads it, and only then.
  EXPECT_FALSE(shell.decide_navigation(window, shell.error_page_address(), top_level));
  // Raised by hand in place of a failed load. The address and source refused just above now pass,
  // although the window's policy would still say no.
  window.navigation.error_page_pending = true;
  EXPECT_TRUE(shell.decide_navigation(window, shell.error_page_address(), top_level));
  EXPECT_EQ(shell.reported, (std::vector<Reported>{{"navigation-refused", "main", "https://other.example/"},
                                                   {"navigation-refused", "main", "local://pages/load-error"}}));
}

TEST_F(ShellBaseRules, ANewWindowIsRefusedReportedAndHandedToThePolicy) {
  std::vector<std::string> sent;
  window.handlers.new_window = [&](std::string_view address) { sent.emplace_back(address); };
  // The navigation policy would accept this address, yet the new window is refused: the handler is
  // told the address, and what happens to it is then up to the handler.
  shell.refuse_new_window(window, "https://quorvale.app/popup");
  EXPECT_EQ(sent, std::vector<std::string>{"https://quorvale.app/popup"});
  EXPECT_EQ(shell.reported, (std::vector<Reported>{{"new-window-refused", "main", "https://quorvale.app/popup"}}));
}

TEST_F(ShellBaseRules, AFailedLoadShowsTheErrorPageWhoseOwnLoadIsReportedToNoOne) {
  std::vector<std::pair<LoadEvent, std::string>> loads;
  // Compared once at the end, so that the events that must not be passed on show up as gaps in a
  // single list.
  window.handlers.page_load = [&](LoadEvent event, std::string_view address) { loads.emplace_back(event, address); };
  std::vector<ErrorPageCause> asked;
  // The result is the wait before the next attempt: 75 seconds here arrive in the page as
  // data-seconds="75". The handler gets the address unescaped; escaping belongs to the HTML alone.
  window.handlers.error_page = [&](const ErrorPage& page) -> std::optional<std::chrono::seconds> {
    asked.push_back(page.cause);
    EXPECT_EQ(page.retry_address, "https://quorvale.app/?a=<b>");
    return std::chrono::seconds(75);
  };
  window.language = "de";

  shell.load_started(window, "https://quorvale.app/?a=<b>");
  // The first flag is the load's success. A true result means the error page has taken the place
  // of the load's end.
  EXPECT_TRUE(shell.load_ended(window, false, false, "https://quorvale.app/?a=<b>"));
  ASSERT_EQ(shell.error_pages.size(), 1u);
  EXPECT_EQ(shell.error_pages[0].address, "local://pages/load-error");
  const std::string& html = shell.error_pages[0].html;
  EXPECT_NE(html.find("https://quorvale.app/?a=&lt;b&gt;"), std::string::npos) << "the address, escaped";
  EXPECT_NE(html.find("lang=\"de\""), std::string::npos);
  EXPECT_NE(html.find("data-seconds=\"75\""), std::string::npos);
  EXPECT_EQ(asked, std::vector<ErrorPageCause>{ErrorPageCause::unreachable});
  // Kept raw, unlike in the HTML, because it has to work as an address when the load is tried
  // again.
  EXPECT_EQ(window.error_page_retry, "https://quorvale.app/?a=<b>");
  EXPECT_EQ(shell.watching, 1);

  // The failed load's end reported again, then the error page's own start and end.
  EXPECT_FALSE(shell.load_ended(window, true, false, "https://quorvale.app/?a=<b>"));
  // This start must stay silent too: the list below holds no entry for the error page's address.
  shell.load_started(window, "local://pages/load-error");
  EXPECT_FALSE(shell.load_ended(window, true, false, "local://pages/load-error"));
  // The next page is the window's own again.
  shell.load_started(window, "https://quorvale.app/");
  EXPECT_FALSE(shell.load_ended(window, true, false, "https://quorvale.app/"));
  // The failed load leaves its start and no finish; its repeated end and the error page's own
  // start and end leave nothing.
  EXPECT_EQ(loads, (std::vector<std::pair<LoadEvent, std::string>>{{LoadEvent::started, "https://quorvale.app/?a=<b>"},
                                                                    {LoadEvent::started, "https://quorvale.app/"},
                                                                    {LoadEvent::finished, "https://quorvale.app/"}}));
  EXPECT_EQ(shell.error_pages.size(), 1u);

  // A local window keeps what it had.
  window.local = true;
  // The flags are those of the failure above and only the window's local setting differs, so the
  // count staying at 1 comes from that setting.
  EXPECT_FALSE(shell.load_ended(window, false, false, "local://pages/index.html"));
  EXPECT_EQ(shell.error_pages.size(), 1u);
}

TEST_F(ShellBaseRules, ADownloadsStartIsChosenByTheHandlersAndARefusalReported) {
  window.handlers.download_requested = [](DownloadRequest& request) {
    // Compares with a filled optional, so a request that names no page is refused as well as one
    // from another page.
    if (request.page_url != std::optional<std::string>("https://quorvale.app/files")) return false;
    // Allowing a download may also move it: the suggested f.pdf becomes /downloads/f.pdf, which
    // the caller finds in the result.
    request.destination = "/downloads/" + request.destination.filename().string();
    return true;
  };
  std::vector<DownloadEnd> ended;
  window.handlers.download_finished = [&](const DownloadEnd& end) { ended.push_back(end); };

  const auto allowed = shell.download_starting(window, "https://quorvale.app/f.pdf", "https://quorvale.app/files", "f.pdf");
  EXPECT_TRUE(allowed.allowed);
  EXPECT_EQ(allowed.destination, std::filesystem::path("/downloads/f.pdf"));
  const auto refused = shell.download_starting(window, "https://quorvale.app/g.pdf", "https://other.example/", "g.pdf");
  EXPECT_FALSE(refused.allowed);
  EXPECT_EQ(shell.reported, (std::vector<Reported>{{"download-refused", "main", "https://quorvale.app/g.pdf"}}));

  // Progress is not an end, so the finish handler stays silent until the completed state arrives
  // below.
  shell.download_changed(window, DownloadState::in_progress, "https://quorvale.app/f.pdf", std::nullopt, "/downloads/f.pdf");
  EXPECT_TRUE(ended.empty());
  shell.download_changed(window, DownloadState::completed, "https://quorvale.app/f.pdf", "https://quorvale.app/files",
                         "/downloads/f.pdf");
  ASSERT_EQ(ended.size(), 1u);
  EXPECT_TRUE(ended[0].success);
  EXPECT_EQ(ended[0].path, std::optional<std::filesystem::path>("/downloads/f.pdf"));

  // A window without download handlers downloads nothing.
  FakeWindow plain;
  plain.label = "launcher";
  EXPECT_FALSE(shell.download_starting(plain, "https://quorvale.app/h.pdf", "https://quorvale.app/", "h.pdf").allowed);
  // Stops the test if nothing was reported, since back() on an empty vector is undefined.
  ASSERT_FALSE(shell.reported.empty());
  EXPECT_EQ(shell.reported.back(), (Reported{"download-refused", "launcher", "https://quorvale.app/h.pdf"}));
}

} // namespace
} // namespace desktop
