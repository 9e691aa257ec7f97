// Download tracking, status events, their delivery into the downloads window and reveal tokens.
#include "desktop/commands.hpp"
#include "desktop/connect.hpp"
#include "desktop/downloads/window.hpp"
#include "desktop/service_window.hpp"
#include "desktop/downloads/handler.hpp"
#include "desktop/state.hpp"
#include "desktop/downloads/event.hpp"
#include "test_app.hpp"

#include <gtest/gtest.h>
#include <unistd.h>

#include <fstream>
#include <future>
#include <sstream>
#include <stdexcept>

namespace desktop {
namespace {

using namespace std::chrono_literals;
using namespace std::string_literals;
using testing::ReplyRecorder;
using Op = testing::FakeShell::Operation;
using testing::TestApp;
using Clock = std::chrono::steady_clock;

// The page that requests and ends come from unless a test names another. Downloads from this
// origin are accepted; the refusal test below varies its scheme, port, user part and host.
constexpr const char* service_page = "https://quorvale.app/channels/7";
// Both the address in each request or end made here and the id expected in the resulting status
// event.
constexpr const char* file_url = "https://quorvale.app/files/report.pdf";

// The application after connect: `main` and the hidden `downloads` window, a Downloads folder of the
// test's own and a clock that moves only when the test says so.
struct DownloadWorld {
  // Leaves the Downloads folder uncreated, so the first accepted request has to make it and its
  // parents. The process id, test name and instance count in the path keep parallel runs, and
  // several worlds within one test, apart.
  DownloadWorld() {
    m_folder = std::filesystem::temp_directory_path() /
               ("quorvale-downloads-" + std::to_string(::getpid()) + "-" +
                ::testing::UnitTest::GetInstance()->current_test_info()->name() + "-" + std::to_string(++instances));
    std::filesystem::remove_all(m_folder);
    t.shell.downloads = m_folder / "Downloads";
    t.add("main", true);
    t.add("downloads", false);
    // The lambda keeps a pointer to this object, so moving the clock is just a matter of changing
    // m_now. It is also why the object must stay where it was built.
    registry()->now = [this] { return m_now; };
  }
  ~DownloadWorld() { std::filesystem::remove_all(m_folder); }
  // A copy's registry clock would still read the original's m_now, and both destructors would
  // remove the same folder. Declaring these also leaves the class without move operations.
  DownloadWorld(const DownloadWorld&) = delete;
  DownloadWorld& operator=(const DownloadWorld&) = delete;

  // Locks the registry and hands over the guard. Used as a temporary, the guard holds the lock to
  // the end of the full expression. The result of lock() is dereferenced unchecked, so this must
  // not be called once the lock is poisoned.
  Locked<desktop::Downloads>::Guard registry() { return *t.app.state().downloads.lock(); }

  // A request as the shell makes it: the suggested name joined to the Downloads folder.
  DownloadRequest request(const std::string& suggested, const char* page = service_page) {
    // A null page becomes an absent one, the case of a page address that could not be read. An
    // empty string stays a present but empty address; the two are tested separately.
    return DownloadRequest{file_url, page ? std::optional<std::string>(page) : std::nullopt,
                           t.shell.downloads / suggested};
  }

  // Starts a download from the service page and returns the destination that handle_download wrote
  // back into the request, which may differ from the suggested name, such as "report (1).pdf" for
  // "report.pdf". The download stays in flight until finish is called with that path.
  std::filesystem::path start(const std::string& suggested) {
    auto r = request(suggested);
    EXPECT_TRUE(handle_download(t.app, r));
    return r.destination;
  }

  // The file lands (as the web view would write it) and the download ends successfully.
  void finish(const std::filesystem::path& path, bool success = true) {
    // The temporary stream is closed at the end of this statement, so the file is on disk before
    // the end is handled; a reveal token depends on that. A failed download writes nothing, as
    // after a cancellation.
    if (success) std::ofstream(path) << "content";
    handle_download(t.app, DownloadEnd{file_url, service_page, path, success});
  }

  // Tells the application that the downloads page is listening, which delivers the queued events,
  // and returns the reply's JSON. The reply is read straight after the call, so it must have
  // arrived by then.
  std::string ready() {
    ReplyRecorder replies;
    commands::downloads_ready(CallContext{t.app, "downloads", replies.reply()});
    return replies.first()->json;
  }

  // Returns whether the call succeeded together with the reply's raw JSON, so an expected error
  // text carries its own double quotes. It suits reveals that are answered at once; the test that
  // holds them back uses its own recorders.
  std::pair<bool, std::string> reveal(const std::string& token) {
    ReplyRecorder replies;
    commands::reveal_download(CallContext{t.app, "downloads", replies.reply()}, RevealArgs{token});
    const auto reply = *replies.first();
    return {reply.ok, reply.json};
  }

  std::vector<StatusEvent> queued() {
    // The guard is named so that the lock covers both iterators and the copying between them.
    // Callers get a copy they can inspect without the lock.
    auto held = registry();
    return {held->queued_events.begin(), held->queued_events.end()};
  }

  static inline int instances = 0; // fixtures made inside a test get folders of their own
  TestApp t;
  std::filesystem::path m_folder;
  Clock::time_point m_now = Clock::time_point(100h);
};

// The world is a separate base rather than part of the fixture, so a test can also build further
// worlds of its own, as the error text test does for each case.
class DownloadTracking : public ::testing::Test, public DownloadWorld {};

// Shortens each event to its state and name, such as "started a.txt", for tests where the address,
// language and token do not matter.
std::vector<std::string> byStateAndName(const std::vector<StatusEvent>& events) {
  std::vector<std::string> shown;
  for (const auto& event : events) shown.push_back(event.state + " " + event.name);
  return shown;
}

// ---------------------------------------------------------------------------------------------
// The status event's bytes

TEST(StatusEvent, SerialisesSortedCompactAndEscapesOnlyWhatJsonRequires) {
  struct Case {
    StatusEvent event;
    std::string expected;
  };
  const std::string awkward = "q\"b\\s/\x01\x08\t\n\x0c\r\x1f\x7f"
                              "é€😀";
  // An absent language is written as null, while an absent reveal token leaves its key out
  // altogether. The last case needs the s suffix: without it the name would end at its leading
  // zero byte and be empty.
  const Case cases[] = {
      {{"https://quorvale.app/f?a=1&b=<2>", std::nullopt, awkward, std::nullopt, "started"},
       R"({"id":"https://quorvale.app/f?a=1&b=<2>","lang":null,"name":"q\"b\\s/\u0001\b\t\n\f\r\u001f)"
       "\x7f"
       R"(é€😀","state":"started"})"},
      {{"https://quorvale.app/r", "de", "report (1).pdf", "12", "finished"},
       R"({"id":"https://quorvale.app/r","lang":"de","name":"report (1).pdf","reveal":"12","state":"finished"})"},
      {{"https://quorvale.app/r", "ru", "", std::nullopt, "failed"},
       R"({"id":"https://quorvale.app/r","lang":"ru","name":"","state":"failed"})"},
      {{"u", std::nullopt, "\0\x0b"s, std::nullopt, "failed"},
       R"({"id":"u","lang":null,"name":"\u0000\u000b","state":"failed"})"},
  };
  for (const auto& c : cases) EXPECT_EQ(serialize_status_event(c.event), c.expected);
}

TEST(StatusEvent, DeliveryScriptWrapsTheEventAsDetail) {
  // The id and name hold text that would end a single-quoted string or a script element. Both are
  // expected unchanged, because the event is embedded as a JSON object whose strings are
  // double-quoted, where an apostrophe or parenthesis ends nothing.
  const StatusEvent event{"https://quorvale.app/x');alert(1);//", std::nullopt, "</script>", std::nullopt, "started"};
  EXPECT_EQ(status_delivery_script(event),
            "window.dispatchEvent(new CustomEvent('quorvale-download-status', {detail:"
            R"({"id":"https://quorvale.app/x');alert(1);//","lang":null,"name":"</script>","state":"started"})"
            "}));");
}

// ---------------------------------------------------------------------------------------------
// Requests

TEST_F(DownloadTracking, RequestFromTheServiceGetsAFreeNameAndAStartedEvent) {
  auto r = request("report.pdf");
  ASSERT_TRUE(handle_download(t.app, r));
  EXPECT_EQ(r.destination, t.shell.downloads / "report.pdf");
  EXPECT_TRUE(std::filesystem::is_directory(t.shell.downloads)); // created with its parents
  EXPECT_EQ(queued(), (std::vector<StatusEvent>{{file_url, std::nullopt, "report.pdf", std::nullopt, "started"}}));
}

TEST_F(DownloadTracking, RequestsFromOtherPagesAreRefusedSilently) {
  for (const char* page : {"https://other.example/", "http://quorvale.app/", "https://quorvale.app:8443/",
                           "https://user@quorvale.app/", "https://quorvale.app.evil.example/", "not a url", ""}) {
    auto r = request("report.pdf", page);
    // Kept aside because handle_download may rewrite the destination in the request; a refusal has
    // to leave it as proposed.
    const auto proposed = r.destination;
    EXPECT_FALSE(handle_download(t.app, r)) << page;
    EXPECT_EQ(r.destination, proposed) << page;
    EXPECT_FALSE(handle_download(t.app, DownloadEnd{file_url, page, proposed, true})) << page;
  }
  auto unreadable = request("report.pdf", nullptr);
  EXPECT_FALSE(handle_download(t.app, unreadable));
  EXPECT_TRUE(queued().empty());
  EXPECT_FALSE(std::filesystem::exists(t.shell.downloads)); // nothing touched
  // An accepted request asks the shell for the Downloads folder first, so an empty log shows that
  // the origin is checked before that.
  EXPECT_EQ(t.shell.log(), std::vector<std::string>{});
}

// Two downloads of one name that start before either file exists: the second must not get the
// first one's destination, or the web view destroys the first file.
TEST_F(DownloadTracking, DestinationsInFlightAreTakenUntilTheirDownloadEnds) {
  // No file exists yet at the second call, so it is the first one's reservation that pushes it to
  // "report (1).pdf".
  EXPECT_EQ(start("report.pdf"), t.shell.downloads / "report.pdf");
  EXPECT_EQ(start("report.pdf"), t.shell.downloads / "report (1).pdf");
  // The first ends without a file (cancelled): its name is free again.
  finish(t.shell.downloads / "report.pdf", false);
  EXPECT_EQ(start("report.pdf"), t.shell.downloads / "report.pdf");
  // The second lands: its file now holds the name.
  finish(t.shell.downloads / "report (1).pdf");
  EXPECT_EQ(start("report.pdf"), t.shell.downloads / "report (2).pdf");
  // "report (1).pdf" has ended and is no longer reserved; from then on its file on disk keeps the
  // name taken. The two still listed are the third and fourth starts.
  EXPECT_EQ(registry()->in_flight, (std::set<std::filesystem::path>{t.shell.downloads / "report.pdf",
                                                                     t.shell.downloads / "report (2).pdf"}));
}

TEST_F(DownloadTracking, UnsafeSuggestedNamesStayVisibleInsideTheDownloadsFolder) {
  struct Case {
    std::string suggested;
    std::string expected;
  };
  // request() joins the suggestion to the folder as a path, so "../../.bashrc" arrives as several
  // parts, of which the last, ".bashrc", is used and loses its dot. The long name is cut to 200
  // bytes with its extension kept: 196 plus the 4 of ".zip".
  const Case cases[] = {
      {"../../.bashrc", "bashrc"},
      {"..", "quorvale-download"},
      {".hidden", "hidden"},
#ifdef _WIN32
      {"a\\..\\..\\b.txt", "b.txt"}, // a path on Windows: only its last part is a name
#else
      {"a\\..\\..\\b.txt", "a_.._.._b.txt"},
#endif
      {"bell\x07.txt", "bell_.txt"},
      {std::string(300, 'x') + ".zip", std::string(196, 'x') + ".zip"},
  };
  // These downloads are never ended, so their names stay reserved through the loop. A new case
  // that expects a name already in the table would get " (1)" added.
  for (const auto& c : cases) {
    const auto destination = start(c.suggested);
    EXPECT_EQ(destination, t.shell.downloads / c.expected) << c.suggested;
    EXPECT_EQ(queued().back().name, c.expected) << c.suggested;
  }
}

TEST_F(DownloadTracking, TheServiceWindowCarriesTheDownloadHandler) {
  // The handlers are called directly on the window's description, without opening the window, to
  // show that they lead to the same tracking as handle_download.
  const auto window = service_window(t.app, std::nullopt);
  auto foreign = request("a.txt", "https://other.example/");
  EXPECT_FALSE(window.handlers.download_requested(foreign));
  auto own = request("a.txt");
  ASSERT_TRUE(window.handlers.download_requested(own));
  window.handlers.download_finished(DownloadEnd{file_url, service_page, own.destination, false});
  EXPECT_EQ(byStateAndName(queued()), (std::vector<std::string>{"started a.txt", "failed a.txt"}));
}

TEST_F(DownloadTracking, AFolderThatCannotBeCreatedRefusesTheDownloadWithALine) {
  std::filesystem::create_directories(m_folder);
  // A regular file in the middle of the path makes creating the folder fail whatever the user's
  // rights, so the test also holds for root.
  std::ofstream(m_folder / "a-file") << "keep";
  t.shell.downloads = m_folder / "a-file" / "Downloads";
  auto r = request("report.pdf");
  std::ostringstream captured;
  // Diverts the error stream into a buffer. It has to be put back before the buffer goes out of
  // scope, and is put back before the checks.
  auto* const original = std::cerr.rdbuf(captured.rdbuf());
  const bool accepted = handle_download(t.app, r);
  std::cerr.rdbuf(original);
  EXPECT_FALSE(accepted);
  EXPECT_TRUE(queued().empty());
  // Only the beginning is compared, since the folder's path follows it. The newline count then
  // makes sure the whole message is a single line.
  EXPECT_TRUE(captured.str().starts_with("Quorvale desktop could not save a download: cannot create the folder "))
      << captured.str();
  EXPECT_EQ(std::ranges::count(captured.str(), '\n'), 1);
  // Reads the file back to show that the failed attempt neither replaced nor emptied it.
  std::ifstream kept(m_folder / "a-file");
  EXPECT_EQ(std::string(std::istreambuf_iterator<char>(kept), {}), "keep");
}

TEST_F(DownloadTracking, AnUnknownDownloadsFolderRefusesTheDownloadWithALine) {
  t.shell.fail({Op::downloads_folder, {}}, "no home");
  auto r = request("report.pdf");
  std::ostringstream captured;
  auto* const original = std::cerr.rdbuf(captured.rdbuf());
  EXPECT_FALSE(handle_download(t.app, r));
  std::cerr.rdbuf(original);
  EXPECT_EQ(captured.str(), "Quorvale desktop could not save a download: the Downloads folder is unknown: no home\n");
  EXPECT_TRUE(queued().empty());
}

// ---------------------------------------------------------------------------------------------
// Ends and reveal tokens

TEST_F(DownloadTracking, TokensCountOnlyQualifyingDownloads) {
  // A token is issued when a download ends successfully and its file lies directly in the
  // Downloads folder. The five ends between a.txt and e.txt each miss one of these conditions and
  // use up no number, so e.txt gets "2".
  const auto first = start("a.txt");
  finish(first);
  const auto failed = start("b.txt");
  finish(failed, false);
  std::filesystem::create_directories(t.shell.downloads / "sub");
  finish(t.shell.downloads / "sub" / "c.txt"); // in a subfolder: no token
  std::filesystem::create_directories(m_folder / "elsewhere");
  finish(m_folder / "elsewhere" / "d.txt"); // outside: no token
  handle_download(t.app, DownloadEnd{file_url, service_page, t.shell.downloads / "moved.txt", true}); // no file
  handle_download(t.app, DownloadEnd{file_url, service_page, std::nullopt, true});
  const auto second = start("e.txt");
  finish(second);

  std::vector<std::pair<std::string, std::optional<std::string>>> ends;
  for (const auto& event : queued())
    if (event.state != "started") ends.emplace_back(event.state + " " + event.name, event.reveal);
  // An end without a path is still announced, with an empty name; hence the entry that stops after
  // the blank.
  EXPECT_EQ(ends, (decltype(ends){{"finished a.txt", "1"},
                                  {"failed b.txt", std::nullopt},
                                  {"finished c.txt", std::nullopt},
                                  {"finished d.txt", std::nullopt},
                                  {"finished moved.txt", std::nullopt},
                                  {"finished ", std::nullopt},
                                  {"finished e.txt", "2"}}));
}

TEST_F(DownloadTracking, TokensAreSingleUseAndExpireAfterSixSeconds) {
  const auto path = start("a.txt");
  finish(path);
  const auto path2 = start("b.txt");
  finish(path2);
  // Both tokens were issued at the same clock time. At 5999 ms the first still works; one
  // millisecond later the second is exactly 6000 ms old and refused, so the limit itself no longer
  // counts as valid.
  m_now += 5999ms;
  EXPECT_EQ(reveal("1"), std::make_pair(true, "null"s));
  EXPECT_EQ(t.shell.revealed, std::vector<std::filesystem::path>{path});
  EXPECT_EQ(reveal("1"), std::make_pair(false, R"("Download no longer available")"s));
  m_now += 1ms; // six seconds after issue: void
  EXPECT_EQ(reveal("2"), std::make_pair(false, R"("Download no longer available")"s));
  // The refused calls did not reach the file manager: the one successful reveal is all it saw.
  EXPECT_EQ(t.shell.revealed.size(), 1u);
}

TEST_F(DownloadTracking, ExpiredEntriesArePurgedByTheNextEvent) {
  finish(start("a.txt"));
  m_now += 6s;
  // Passing time alone removes nothing. The entry is out of date but still stored until the start
  // of b.txt clears it.
  EXPECT_EQ(registry()->reveal_entries.size(), 1u);
  start("b.txt");
  EXPECT_TRUE(registry()->reveal_entries.empty());
}

TEST_F(DownloadTracking, RevealAnswersTheExactErrorTexts) {
  struct Case {
    std::string name;
    std::function<std::string(DownloadWorld&)> arrange; // returns the token to use
    std::string reply;
    // Whether the registry must be empty after the call. A token is spent even when its reveal
    // fails. The poisoned case has to be false, because registry() cannot read the entries through
    // a failed lock.
    bool token_used_up = true;
  };
  const Case cases[] = {
      {"never issued", [](DownloadWorld&) { return "99"s; }, R"("Download no longer available")", false},
      {"file deleted",
       [](DownloadWorld& d) {
         d.finish(d.start("gone.txt"));
         std::filesystem::remove(d.t.shell.downloads / "gone.txt");
         return "1"s;
       },
       R"("Download no longer available")"},
      {"file replaced by a folder",
       [](DownloadWorld& d) {
         d.finish(d.start("dir.txt"));
         // The path exists again but is now a folder, so a check for mere existence would not be
         // enough to refuse it.
         std::filesystem::remove(d.t.shell.downloads / "dir.txt");
         std::filesystem::create_directory(d.t.shell.downloads / "dir.txt");
         return "1"s;
       },
       R"("Download no longer available")"},
      {"the file manager fails",
       [](DownloadWorld& d) {
         const auto path = d.start("fm.txt");
         d.finish(path);
         d.t.shell.fail({Op::reveal_file, path.string()}, "No file manager and no folder handler");
         return "1"s;
       },
       R"("No file manager and no folder handler")"},
      {"poisoned lock",
       [](DownloadWorld& d) {
         d.finish(d.start("p.txt"));
         try {
           // The exception destroys the guard while unwinding, and that poisons the lock; a guard
           // released normally leaves it usable. The token was issued beforehand, so the reply can
           // only come from the lock.
           auto guard = d.t.app.state().downloads.lock();
           throw std::runtime_error("a holder fails");
         } catch (const std::runtime_error&) {
         }
         return "1"s;
       },
       R"("poisoned lock: another task failed inside")", false},
  };
  for (const auto& c : cases) {
    // Every case gets a new registry, whose first token is "1"; that is why the arrange functions
    // can return it as a constant.
    DownloadWorld fresh;
    const auto token = c.arrange(fresh);
    EXPECT_EQ(fresh.reveal(token), std::make_pair(false, c.reply)) << c.name;
    if (c.token_used_up) {
      EXPECT_TRUE(fresh.registry()->reveal_entries.empty()) << c.name;
    }
  }
}

TEST_F(DownloadTracking, RevealAnswersWhenTheFileManagerHasAnsweredAndHoldsNoLockWhileItWaits) {
  finish(start("a.txt"));
  finish(start("b.txt"));
  ready();
  // Whether another thread could take the registry while the file manager was asked.
  std::optional<bool> registry_free;
  // Runs while the shell is being asked to reveal a file, on the thread that made the call. The
  // lock is tried from a second thread, because only another thread can show whether the caller
  // still holds it.
  t.shell.on_operation = [&](const std::string& operation) {
    if (!operation.starts_with("reveal ")) return;
    auto other = std::async(std::launch::async, [this] { return registry()->reveal_entries.size(); });
    registry_free = other.wait_for(5s) == std::future_status::ready;
  };
  // The fake shell now keeps each reveal's callback in held_reveals instead of answering, so the
  // test decides when and in what order the answers come.
  t.shell.hold_reveals = true;
  ReplyRecorder first;
  ReplyRecorder second;
  commands::reveal_download(CallContext{t.app, "downloads", first.reply()}, RevealArgs{"1"});
  commands::reveal_download(CallContext{t.app, "downloads", second.reply()}, RevealArgs{"2"});
  EXPECT_EQ(registry_free, true);
  EXPECT_TRUE(first.replies().empty());
  ASSERT_EQ(t.shell.held_reveals.size(), 2u);

  // Downloads go on and are announced while the file manager has not answered.
  const auto delivered = t.shell.scripts.size();
  finish(start("c.txt"));
  // The page is ready, so the start and the end of c.txt each go out as one script.
  EXPECT_EQ(t.shell.scripts.size(), delivered + 2);

  // Each call gets its own answer, the file manager's error text unchanged.
  t.shell.held_reveals[1](std::unexpected(std::string("Timeout was reached")));
  // The second call was answered before the first. With the order reversed, a mix-up of the two
  // callbacks would show in the replies below.
  t.shell.held_reveals[0](Status{});
  ASSERT_TRUE(first.wait_for(1) && second.wait_for(1));
  EXPECT_EQ(std::make_pair(first.replies()[0].ok, first.replies()[0].json), std::make_pair(true, "null"s));
  EXPECT_EQ(std::make_pair(second.replies()[0].ok, second.replies()[0].json),
            std::make_pair(false, R"("Timeout was reached")"s));
}

// ---------------------------------------------------------------------------------------------
// Queue and delivery

TEST_F(DownloadTracking, EventsWaitForTheDownloadsPageAndArriveInOrder) {
  finish(start("a.txt"));
  start("b.txt");
  EXPECT_TRUE(t.shell.scripts.empty());
  // Start and end of a.txt and the start of b.txt; nothing is sent before the page reports ready.
  EXPECT_EQ(queued().size(), 3u);
  t.shell.clear_log();

  EXPECT_EQ(ready(), "null");
  ASSERT_EQ(t.shell.scripts.size(), 3u);
  // Keys are sorted, so a reveal token would stand between name and state. Finding these two side
  // by side therefore also proves that a started event carries no token.
  const auto detail = [](const std::string& script) { return script.substr(script.find("{detail:")); };
  EXPECT_NE(detail(t.shell.scripts[0]).find(R"("name":"a.txt","state":"started")"), std::string::npos);
  EXPECT_NE(detail(t.shell.scripts[1]).find(R"("name":"a.txt","reveal":"1","state":"finished")"), std::string::npos);
  EXPECT_NE(detail(t.shell.scripts[2]).find(R"("name":"b.txt","state":"started")"), std::string::npos);
  EXPECT_TRUE(queued().empty());

  // Ready from now on: the next event goes out at once, a second ready delivers nothing again.
  finish(t.shell.downloads / "b.txt");
  // Three scripts came from the queue and the fourth is the end of b.txt, sent without another
  // ready call.
  EXPECT_EQ(t.shell.scripts.size(), 4u);
  EXPECT_EQ(ready(), "null");
  EXPECT_EQ(t.shell.scripts.size(), 4u);
}

TEST_F(DownloadTracking, DeliveryMovesTheWindowIntoTheServiceCornerThenShowsIt) {
  t.shell.window("main")->position = {100, 50};
  t.shell.window("main")->description.inner_size = {1180, 820};
  t.shell.window("downloads")->description.inner_size = {380, 100};
  // Makes the page ready with an empty queue, so the later start is delivered at once; clearing
  // the log then leaves that delivery's steps alone in it.
  ready();
  t.shell.clear_log();
  start("a.txt");
  // The first entry belongs to choosing the destination, the rest to the delivery. The window is
  // moved and given the event before it is shown, so it does not appear in its old place or
  // without the new entry.
  EXPECT_EQ(t.shell.log(), (std::vector<std::string>{"downloads-folder", "position main", "size main", "outer-size downloads",
                                                      "move downloads", "evaluate downloads", "show downloads"}));
  // The window's lower right corner sits 20 inside that of the main window's content: x is 100 +
  // 1180 - 380 - 20 = 880 and y is 50 + 820 - 100 - 20 = 750.
  EXPECT_EQ(t.shell.window("downloads")->position, (Position{100 + 1180 - 380 - 20, 50 + 820 - 100 - 20}));
  EXPECT_TRUE(t.shell.window("downloads")->visible);
  EXPECT_FALSE(t.shell.window("downloads")->focused);
  EXPECT_FALSE(t.shell.window("main")->focused);
}

TEST_F(DownloadTracking, DeliveryFailuresAreIgnoredAndAMissingWindowDropsTheEvent) {
  ready();
  t.shell.fail({Op::client_size, "main"}, "gone");
  t.shell.fail({Op::evaluate_script, "downloads"}, "script failed");
  t.shell.clear_log();
  start("a.txt");
  // Without the main window's size there is no target position, so the move is left out. The
  // failing script does not keep the window from being shown.
  EXPECT_EQ(t.shell.log(), (std::vector<std::string>{"downloads-folder", "position main", "size main", "outer-size downloads",
                                                      "evaluate downloads", "show downloads"}));

  t.shell.request_close("main");
  t.shell.clear_log();
  start("b.txt");
  // With the main window closed, the download still gets its destination, but the delivery stops
  // before asking the shell for anything.
  EXPECT_EQ(t.shell.log(), std::vector<std::string>{"downloads-folder"});
  EXPECT_TRUE(queued().empty()); // dropped, not queued again
}

} // namespace
} // namespace desktop
