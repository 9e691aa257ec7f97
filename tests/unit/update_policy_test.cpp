// The update policy: version parsing, the download page scan, and the page request against a local
// HTTP listener and the local download site (tests/service/server.js) over real HTTPS.
#include "desktop/update/fetch.hpp"
#include "download_site_cases.hpp"
#include "desktop/text.hpp"
#include "desktop/http.hpp"
#include "desktop/update/scan.hpp"
#include "platform/linux/http_curl.hpp"

#include <gtest/gtest.h>

#ifndef _WIN32
#include <arpa/inet.h>
#include <fcntl.h>
#include <netinet/in.h>
#include <poll.h>
#include <signal.h>
#include <spawn.h>
#include <sys/socket.h>
#include <sys/wait.h>
#include <unistd.h>
#endif

#include <array>
#include <atomic>
#include <chrono>
#include <cstdlib>
#include <filesystem>
#include <functional>
#include <limits>
#include <optional>
#include <string>
#include <string_view>
#include <thread>
#include <vector>

#ifndef _WIN32
// POSIX leaves it to the program to declare this variable. `spawn` passes it on, so that the child
// programs get the environment of the test.
extern char** environ;
#endif

namespace desktop {
namespace {

using namespace std::string_literals;

// The largest value a version part can hold, 18446744073709551615. The cases below use it as the
// last accepted number and one more as the first refused.
constexpr std::uint64_t max64 = std::numeric_limits<std::uint64_t>::max();

// Builds an installer's file name from the constants of the code under test, so most cases follow
// a change of them. A few cases below write prefix or suffix out by hand and have to be changed
// along with the constants.
std::string name(std::string_view version, std::string_view suffix = installer_suffix) {
  return std::string(installer_prefix) + std::string(version) + std::string(suffix);
}

// ---------------------------------------------------------------------------------------------
// parse_version

struct VersionCase {
  std::string text;
  std::optional<Version> expected;
};

// A lone zero is a valid part but a leading zero is not, so each version has exactly one spelling.
// Signs and blanks are refused although common number parsers accept them, and a part too large
// for 64 bits makes the whole text invalid instead of wrapping: 18446744073709551616 would
// otherwise become 0.
TEST(ParseVersion, AcceptsOnlyThreePlainDecimalParts) {
  const VersionCase cases[] = {
      {"0.6.0", Version{0, 6, 0}},
      {"1.10.3", Version{1, 10, 3}},
      {"0.5.18", Version{0, 5, 18}},
      {"0.0.0", Version{0, 0, 0}},
      {"18446744073709551615.0.0", Version{max64, 0, 0}},
      {"0.18446744073709551615.18446744073709551615", Version{0, max64, max64}},
      {"0.6", std::nullopt},
      {"0.6.0.1", std::nullopt},
      {"0.6.0-beta", std::nullopt},
      {"0.6.0+build", std::nullopt},
      {"0.06.0", std::nullopt},
      {"00.6.0", std::nullopt},
      {"0.6.00", std::nullopt},
      {"0.6.", std::nullopt},
      {".6.0", std::nullopt},
      {"0..0", std::nullopt},
      {"", std::nullopt},
      {"v0.6.0", std::nullopt},
      {" 0.6.0", std::nullopt},
      {"0.6.0 ", std::nullopt},
      {"0. 6.0", std::nullopt},
      {"1.+2.3", std::nullopt},
      {"-1.2.3", std::nullopt},
      {"\xef\xbc\x91.2.3", std::nullopt}, // a full-width digit one
      {"99999999999999999999.0.0", std::nullopt}, // twenty digits, too large for 64 bits
      {"18446744073709551616.0.0", std::nullopt}, // one more than the largest 64-bit number
      {"0.0.18446744073709551616", std::nullopt},
  };
  for (const auto& c : cases) {
    // The quotes make leading and trailing blanks in a failing text visible.
    EXPECT_EQ(parse_version(c.text), c.expected) << '"' << c.text << '"';
  }
}

// Compared as text, "0.10.0" would sort before "0.9.9". The last line would fail if the parts were
// compared as signed numbers, where the largest 64-bit value turns into -1. The results are
// dereferenced unchecked, so only texts that parse belong here.
TEST(ParseVersion, OrdersNumericallyPartByPart) {
  EXPECT_LT(*parse_version("0.9.9"), *parse_version("0.10.0"));
  EXPECT_LT(*parse_version("0.10.0"), *parse_version("1.0.0"));
  EXPECT_LT(*parse_version("1.2.9"), *parse_version("1.2.10"));
  EXPECT_LT(*parse_version("999.999.999"), *parse_version("18446744073709551615.0.0"));
}

// ---------------------------------------------------------------------------------------------
// newest_listed_version

struct ScanCase {
  std::string what;
  std::string page;
  // The version text alone, without prefix and suffix; `nullopt` when the page lists nothing newer
  // than `running`.
  std::optional<std::string> expected;
  // A default for the cases that are not about the running version; a listed version must be
  // greater than this to be found, an equal one is not enough.
  std::string running = "0.5.7";
  std::string suffix{installer_suffix};
};

void expect_scan(const std::vector<ScanCase>& cases) {
  for (const auto& c : cases) {
    EXPECT_EQ(newest_listed_version(c.page, c.suffix, c.running), c.expected) << c.what << "\npage: " << c.page;
  }
}

// The scan keeps the greatest version seen, so the order on the page and repeated names make no
// difference. A name with an invalid version is passed over and the scan goes on, but an invalid
// running version gives no result at all, even with 0.6.0 on the page, since there is nothing to
// compare with.
TEST(NewestListedVersion, PicksTheGreatestNewerVersion) {
  expect_scan({
      {"numeric, not textual, order",
       "<ul><li><a href=\"/a\">" + name("0.6.0") + "</a></li><li><a href=\"/b\">" + name("0.10.0") +
           "</a></li><li><a href=\"/c\">" + name("0.9.9") + "</a></li></ul>",
       "0.10.0"},
      {"only the running version and older ones",
       "<p>" + name("0.5.7") + "</p><p>" + name("0.5.6") + "</p><p>" + name("0.4.99") + "</p>", std::nullopt},
      {"two names in one text run", "<p>" + name("0.6.0") + " " + name("0.7.0") + "</p>", "0.7.0"},
      {"two names in one text run, newest first", "<p>" + name("0.7.0") + " " + name("0.6.0") + "</p>", "0.7.0"},
      {"the same version twice", "<p>" + name("0.6.0") + "</p><p>" + name("0.6.0") + "</p>", "0.6.0"},
      {"a name within a sentence", "<p>Download " + name("0.6.1") + " (84 MB)</p>", "0.6.1"},
      {"the largest 64-bit major",
       "<p>" + name("18446744073709551614.99.99") + "</p><p>" + name("18446744073709551615.0.0") + "</p><p>" +
           name("99.0.0") + "</p>",
       "18446744073709551615.0.0"},
      {"the longest possible version text",
       "<p>" + name("18446744073709551615.18446744073709551615.18446744073709551615") + "</p>",
       "18446744073709551615.18446744073709551615.18446744073709551615"},
      {"a twenty-digit part makes only that name invalid",
       "<p>" + name("99999999999999999999.0.0") + "</p><p>" + name("0.6.0") + "</p>", "0.6.0"},
      {"compared with the given running version", "<p>" + name("0.9.9") + name("0.10.0") + "</p>", std::nullopt,
       "0.10.0"},
      {"running version not parseable", "<p>" + name("0.6.0") + "</p>", std::nullopt, "0.5"},
      {"running version with a leading v", "<p>" + name("0.6.0") + "</p>", std::nullopt, "v0.5.7"},
      {"the suffix is the caller's", "<p>" + name("0.9.0") + " " + name("0.8.0", "_arm64-setup.exe") + "</p>",
       "0.8.0", "0.5.7", "_arm64-setup.exe"},
  });
}

// Everything between a prefix and the next suffix has to parse as a version. For an ARM name
// followed by the x64 suffix that text is "0.6.0_arm64-setup.exe and the x64 build: ", which does
// not. A prefix that fails this way must not use up a later one inside the same text, or the
// doubled prefix and the 0.6.1 after the ARM name would be missed.
TEST(NewestListedVersion, ReadsAVersionOnlyBetweenPrefixAndTheFirstSuffix) {
  expect_scan({
      {"pre-release version", "<p>" + name("0.6.0-beta") + "</p>", std::nullopt},
      {"leading v", "<p>" + name("v0.6.0") + "</p>", std::nullopt},
      {"leading zero", "<p>" + name("0.06.0") + "</p>", std::nullopt},
      {"prefix in other letter case", "<p>QUORVALE_0.6.0_x64-setup.exe</p>", std::nullopt},
      {"ARM installer", "<p>" + name("0.6.0", "_arm64-setup.exe") + "</p>", std::nullopt},
      {"ARM installer, the suffix later in the same run",
       "<p>" + name("0.6.0", "_arm64-setup.exe") + " and the x64 build: _x64-setup.exe</p>", std::nullopt},
      {"ARM installer, then a name after a further prefix",
       "<p>" + name("0.6.0", "_arm64-setup.exe") + " " + name("0.6.1") + "</p>", "0.6.1"},
      {"a doubled prefix", "<p>Quorvale_" + name("0.6.0") + "</p>", "0.6.0"},
      {"the first suffix ends the version text", "<p>" + name("0.6.0") + "_x64-setup.exe</p>", "0.6.0"},
  });
}

// A text run counts only once a "<" ends it, so a name after the last tag is not found; pages in
// the tests below end in a further tag for this reason. Tag names are compared without regard to
// letter case. In the script with "a <b", the tag that opens there runs to the next ">", which is
// the one of "</script>", so the script never closes and the name behind it stays hidden.
TEST(NewestListedVersion, FindsNamesOnlyInVisibleText) {
  const std::string newer = name("0.6.0");
  expect_scan({
      {"markup inside the name", "<p>Quorvale_<b>0.6.0</b>_x64-setup.exe</p>", std::nullopt},
      {"only in an attribute", "<a href=\"/files/" + newer + "\">Download</a>", std::nullopt},
      {"only in a comment", "<!-- " + newer + " --><p>Download</p>", std::nullopt},
      {"inside a script element", "<script>var staged = \"" + newer + "\";</script><p>Download</p>", std::nullopt},
      {"inside a style element", "<style>/* " + newer + " */</style><p>Download</p>", std::nullopt},
      {"inside a script element opened in capitals", "<SCRIPT type=\"x\">" + newer + "</script><p></p>", std::nullopt},
      {"after a closing script tag in capitals", "<script>var a;</SCRIPT><p>" + newer + "</p>", "0.6.0"},
      {"after a closing style tag in capitals", "<style>p {}</STYLE><p>" + newer + "</p>", "0.6.0"},
      {"a \"<\" in a script starts a tag that swallows the closer",
       "<script>if (a <b) {}</script><p>" + newer + "</p>", std::nullopt},
      {"a tag name that only starts with script", "<scripts>" + newer + "<p>", "0.6.0"},
      {"text after the last \"<\"", "<p>Download</p>" + newer, std::nullopt},
      {"page without any \"<\"", newer, std::nullopt},
      {"empty page", "", std::nullopt},
  });
}

// The dashes that open a comment may also close it, as in "<!-->". When a comment or tag never
// ends, the scan stops but keeps what it has found: 0.6.0 is the result although 0.9.0 stands in
// the unclosed part.
TEST(NewestListedVersion, EndsCommentsAndTagsAsWritten) {
  const std::string newer = name("0.6.0");
  const std::string newest = name("0.9.0");
  expect_scan({
      {"\"<!-->\" is a whole comment", "<!-->" + newer + "<p>", "0.6.0"},
      {"\"<!--->\" is a whole comment", "<!--->" + newer + "<p>", "0.6.0"},
      {"raw mode outlives a comment", "<script><!-- x -->" + newer + "</script><p>", std::nullopt},
      {"unclosed comment stops the scan", "<p>" + newer + "</p><!-- <p>" + newest + "</p>", "0.6.0"},
      {"unclosed tag stops the scan", "<p>" + newer + "</p><br " + newest + "<i", "0.6.0"},
  });
}

TEST(NewestListedVersion, EndsTagNamesAtUnicodeWhiteSpace) {
  const std::string newer = name("0.6.0");
  // Shows by its result where the tag name ended. If `between` ends it, the tag is a script that
  // never closes, and the installer name after it is hidden. If not, the tag has some longer,
  // unknown name and the installer name is visible text.
  const auto script_with = [&](std::string_view between) {
    return "<script" + std::string(between) + "type=x>" + newer + "</p><p>";
  };
  const std::string white_space[] = {
      " ", "\t", "\n", "\v", "\f", "\r",
      "\xc2\x85",     // U+0085
      "\xc2\xa0",     // U+00A0
      "\xe1\x9a\x80", // U+1680
      "\xe2\x80\x80", // U+2000
      "\xe2\x80\x8a", // U+200A
      "\xe2\x80\xa8", // U+2028
      "\xe2\x80\xa9", // U+2029
      "\xe2\x80\xaf", // U+202F
      "\xe2\x81\x9f", // U+205F
      "\xe3\x80\x80", // U+3000
  };
  // Each character is tried twice: behind a tag name, which it must end, and doubled in front of
  // one, where it must be skipped. In both cases a script or style element opens and hides the
  // name.
  for (const auto& blank : white_space) {
    EXPECT_EQ(newest_listed_version(script_with(blank), installer_suffix, "0.5.7"), std::nullopt)
        << "a script tag whose name ends at " << testing::PrintToString(blank);
    EXPECT_EQ(newest_listed_version("<" + blank + blank + "style>" + newer + "<p>", installer_suffix, "0.5.7"),
              std::nullopt)
        << "a style tag after leading " << testing::PrintToString(blank);
  }
  // Near misses for a check that works on bytes: U+200B and U+3001 directly follow blanks of the
  // list above, U+00A9 shares its lead byte with U+0085 and U+00A0, and the lone lead byte must
  // not count as either of those.
  const std::string not_white_space[] = {
      "\xe2\x80\x8b", // U+200B zero width space
      "\xc2\xa9",     // U+00A9 copyright sign
      "\xe3\x80\x81", // U+3001 ideographic comma
      "\xc2",         // a lone lead byte
      "/",
  };
  for (const auto& other : not_white_space) {
    EXPECT_EQ(newest_listed_version(script_with(other), installer_suffix, "0.5.7"), "0.6.0")
        << "the tag name runs on through " << testing::PrintToString(other);
  }
}

// ---------------------------------------------------------------------------------------------
// Judging an answer: status, size and UTF-8

TEST(CheckUtf8, AcceptsOnlyWellFormedUtf8) {
  struct Case {
    std::string text;
    text::Utf8Check expected;
  };
  // Puts the bad bytes behind a run of plain ASCII, at offset 37, so that a check that passes over
  // ASCII quickly has to stop at the right byte.
  const std::string ascii(37, 'a');
  // `cut_short` is for text that ends inside a character that was well formed so far, such as two
  // of the three bytes of a euro sign. A wrong byte makes the text invalid even near its end:
  // "\xe2\x28" is as short as "\xe2\x82", but 0x28 cannot continue a character. The caller needs
  // the difference to tell a page split by the read cap from a broken one.
  const Case cases[] = {
      {"", text::Utf8Check::valid},
      {ascii, text::Utf8Check::valid},
      {"caf\xc3\xa9 \xe2\x82\xac \xf0\x9f\x8e\xa7", text::Utf8Check::valid},
      {"\xed\x9f\xbf\xee\x80\x80\xf4\x8f\xbf\xbf", text::Utf8Check::valid}, // U+D7FF, U+E000, U+10FFFF
      {ascii + "\x80" + ascii, text::Utf8Check::invalid},                  // a continuation byte alone
      {ascii + "\xc3\x28", text::Utf8Check::invalid},
      {"\xc0\x80", text::Utf8Check::invalid},         // overlong
      {"\xc1\xbf", text::Utf8Check::invalid},         // overlong
      {"\xe0\x9f\xbf", text::Utf8Check::invalid},     // overlong
      {"\xf0\x8f\xbf\xbf", text::Utf8Check::invalid}, // overlong
      {"\xed\xa0\x80", text::Utf8Check::invalid},     // surrogate
      {"\xf4\x90\x80\x80", text::Utf8Check::invalid}, // above U+10FFFF
      {"\xf5\x80\x80\x80", text::Utf8Check::invalid},
      {"\xff", text::Utf8Check::invalid},
      {ascii + "\xe2\x82", text::Utf8Check::cut_short},
      {"\xf0\x9f\x8e", text::Utf8Check::cut_short},
      {"\xc3", text::Utf8Check::cut_short},
      {"\xe2\x28", text::Utf8Check::invalid},
  };
  for (const auto& c : cases) {
    EXPECT_EQ(text::check_utf8(c.text), c.expected) << testing::PrintToString(c.text);
  }
}

using download_site::Outcome;
using download_site::outcome_of;

TEST(ReadDownloadResponse, JudgesStatusSizeAndEncoding) {
  const std::string page = "<p>" + name("0.6.0") + "</p>";
  // Exactly `largest_usable_page` bytes long, so a single further byte takes it over the limit.
  const std::string largest = page + std::string(largest_usable_page - page.size(), 'x');
  const std::string euro = "\xe2\x82\xac";
  struct Case {
    std::string what;
    platform::HttpResponse response;
    Outcome expected;
    // Set only in cases that expect a failure; the others leave it empty and the reason is not
    // compared.
    std::optional<FetchFailure> failure = std::nullopt;
  };
  // Only 400 to 599 count as a failed status; 399 and 600 on either side are read as pages.
  // Encoding is judged before size, so a page that is both too long and invalid is a failure, not
  // merely unusable. The last two cases have the same bytes, largest - 1 + 2, one over the limit,
  // and differ only in the flag that the read cap cut the body: with it the half character is
  // excused, without it the page is invalid.
  const Case cases[] = {
      {"200", {200, page}, Outcome::page},
      {"301 with a body", {301, page}, Outcome::page},
      {"302 with a body", {302, page}, Outcome::page},
      {"399", {399, page}, Outcome::page},
      {"400", {400, page}, Outcome::failure, FetchFailure::http_status},
      {"404", {404, page}, Outcome::failure, FetchFailure::http_status},
      {"503", {503, page}, Outcome::failure, FetchFailure::http_status},
      {"599", {599, page}, Outcome::failure, FetchFailure::http_status},
      {"600", {600, page}, Outcome::page},
      {"the largest usable page", {200, largest}, Outcome::page},
      {"one byte more", {200, largest + "x"}, Outcome::nothing_usable},
      {"invalid UTF-8", {200, page + "\xc3\x28"}, Outcome::failure, FetchFailure::invalid_utf8},
      {"invalid UTF-8 in a page too long", {200, "\xff" + largest}, Outcome::failure, FetchFailure::invalid_utf8},
      {"the read cap splits the last character of a longer page",
       {200, largest.substr(0, largest_usable_page - 1) + euro.substr(0, 2), true}, Outcome::nothing_usable},
      {"a whole answer that ends inside a character",
       {200, largest.substr(0, largest_usable_page - 1) + euro.substr(0, 2), false}, Outcome::failure,
       FetchFailure::invalid_utf8},
  };
  for (const auto& c : cases) {
    const PageFetch fetch = read_download_response(c.response);
    EXPECT_EQ(outcome_of(fetch), c.expected) << c.what;
    // `error()` may only be read when there is one. If a failure was expected and a page came, the
    // comparison above has already reported it.
    if (c.failure && !fetch) {
      EXPECT_EQ(fetch.error().failure, *c.failure) << c.what;
    }
    // Two layers are checked before the body is read: `fetch` holds either an error or an answer,
    // and an answer may still hold no usable page.
    if (c.expected == Outcome::page && fetch && *fetch) {
      EXPECT_EQ(**fetch, c.response.body) << c.what;
    }
  }
}

// ---------------------------------------------------------------------------------------------
// The request itself, against a plain HTTP listener on the loopback address. The Windows build
// tests its own HTTP client in tests/windows.
#ifndef _WIN32

// Accepts one connection on 127.0.0.1, reads the request head and lets `answer` write the response.
// Every wait is bounded, so a client that never comes cannot hang the test.
class OneShotHttpServer {
public:
  // Port 0 lets the system choose a free port, which `getsockname` then reads back. The socket is
  // listening before the constructor returns, so a client may connect at once and is queued until
  // the thread accepts it. If any call fails, no thread starts and the port stays 0, so the
  // client's request fails and the test with it.
  explicit OneShotHttpServer(std::function<void(int socket)> answer) : answer_(std::move(answer)) {
    listener_ = ::socket(AF_INET, SOCK_STREAM | SOCK_CLOEXEC, 0);
    sockaddr_in address{};
    address.sin_family = AF_INET;
    address.sin_addr.s_addr = htonl(INADDR_LOOPBACK);
    socklen_t length = sizeof address;
    if (listener_ < 0 || ::bind(listener_, reinterpret_cast<sockaddr*>(&address), sizeof address) != 0 ||
        ::listen(listener_, 4) != 0 || ::getsockname(listener_, reinterpret_cast<sockaddr*>(&address), &length) != 0) {
      return;
    }
    port_ = ntohs(address.sin_port);
    thread_ = std::thread([this] { serve(); });
  }
  // The thread uses the listener and the members, so it is joined before anything is closed. The
  // answers in these tests capture local variables by reference; those must be declared before the
  // server to outlive the thread.
  ~OneShotHttpServer() {
    if (thread_.joinable()) {
      thread_.join();
    }
    if (listener_ >= 0) {
      ::close(listener_);
    }
  }
  OneShotHttpServer(const OneShotHttpServer&) = delete;
  OneShotHttpServer& operator=(const OneShotHttpServer&) = delete;

  std::string url(std::string_view path) const { return "http://127.0.0.1:" + std::to_string(port_) + std::string(path); }
  // Valid once the exchange is over (after the client call has returned).
  std::string request_head() {
    // Joining makes it valid to read `head_`, which the server thread writes without a lock. A
    // second call finds nothing to join and returns the same text.
    if (thread_.joinable()) {
      thread_.join();
    }
    return head_;
  }

  static bool send_all(int socket, std::string_view data) {
    while (!data.empty()) {
      // `send` may take only part of the data, hence the loop. Without `MSG_NOSIGNAL`, a client
      // that has closed the connection would end the whole test program with SIGPIPE; with it the
      // call fails and the caller gets false.
      const ssize_t sent = ::send(socket, data.data(), data.size(), MSG_NOSIGNAL);
      if (sent <= 0) {
        return false;
      }
      data.remove_prefix(static_cast<std::size_t>(sent));
    }
    return true;
  }

private:
  void serve() {
    // Waits for a client before accepting, because `accept4` by itself would block without a
    // limit.
    pollfd waiting{listener_, POLLIN, 0};
    if (::poll(&waiting, 1, 15'000) != 1) {
      return;
    }
    const int socket = ::accept4(listener_, nullptr, nullptr, SOCK_CLOEXEC);
    if (socket < 0) {
      return;
    }
    std::array<char, 4096> buffer{};
    // The whole head is searched after each read, since the blank line that ends it may arrive
    // split over two reads. A client that stalls or closes early ends the loop, and `answer_` is
    // still called with whatever has arrived.
    while (head_.find("\r\n\r\n") == std::string::npos) {
      pollfd readable{socket, POLLIN, 0};
      if (::poll(&readable, 1, 15'000) != 1) {
        break;
      }
      const ssize_t got = ::recv(socket, buffer.data(), buffer.size(), 0);
      if (got <= 0) {
        break;
      }
      head_.append(buffer.data(), static_cast<std::size_t>(got));
    }
    answer_(socket);
    ::close(socket);
  }

  std::function<void(int)> answer_;
  int listener_ = -1;
  int port_ = 0;
  std::thread thread_;
  std::string head_;
};

TEST(FetchDownloadPage, SendsAPlainGetWithNothingOfItsOwn) {
  const std::string body = "<p>" + name("0.6.0") + "</p>";
  OneShotHttpServer server([&](int socket) {
    OneShotHttpServer::send_all(socket, "HTTP/1.1 200 OK\r\nContent-Length: " + std::to_string(body.size()) +
                                            "\r\nConnection: close\r\n\r\n" + body);
  });
  const PageFetch fetch = fetch_download_page({.url = server.url("/site/downloads")});
  ASSERT_TRUE(fetch.has_value()) << fetch.error().detail;
  EXPECT_EQ(*fetch, body);

  const std::string head = server.request_head();
  EXPECT_TRUE(head.starts_with("GET /site/downloads HTTP/1.1\r\n")) << head;
  // Only what the HTTP client sends by itself: no user agent, cookie, encoding or other header of ours.
  std::vector<std::string> header_names;
  // Starts behind the request line and takes the text before each colon, so "Host: name" gives
  // "Host". The empty line that ends the head is found where `end` equals `line`.
  for (std::size_t line = head.find("\r\n") + 2; line < head.size();) {
    const std::size_t end = head.find("\r\n", line);
    if (end == line || end == std::string::npos) {
      break;
    }
    header_names.push_back(head.substr(line, head.find(':', line) - line));
    line = end + 2;
  }
  // Compares the full list in order, so any header added to the request, by the client's options
  // or a new default, fails here.
  EXPECT_EQ(header_names, (std::vector<std::string>{"Host", "Accept"})) << head;
}

TEST(FetchDownloadPage, StopsReadingAnEndlessBodyAtTheReadCap) {
  // Written by the server's thread and read by the test's, hence atomic. It is declared before the
  // server, whose thread uses it until it is joined.
  std::atomic<std::size_t> sent{0};
  OneShotHttpServer server([&](int socket) {
    OneShotHttpServer::send_all(socket, "HTTP/1.1 200 OK\r\nConnection: close\r\n\r\n");
    // Euro signs (three bytes each) from here on, so the cap cuts a character in two.
    std::string chunk;
    // Stops at the first whole number of characters past the limit: 21,846 signs of three bytes,
    // 65,538 bytes.
    while (chunk.size() < 65'536) {
      chunk += "\xe2\x82\xac";
    }
    // Bounded, in case the client does not stop: 64 MiB is far more than the cap.
    while (sent < 64 * 1024 * 1024 && OneShotHttpServer::send_all(socket, chunk)) {
      sent += chunk.size();
    }
  });
  // Calls the HTTP client directly, because the page fetch returns only its judgement and not the
  // length of the body or whether it was cut.
  const auto response = platform::http_get({.url = server.url("/site/downloads"),
                                            .timeout = std::chrono::seconds(10),
                                            .max_body_bytes = page_read_cap});
  server.request_head(); // waits until the server has stopped sending
  ASSERT_TRUE(response.has_value()) << response.error();
  EXPECT_EQ(response->status, 200);
  EXPECT_EQ(response->body.size(), page_read_cap);
  // The buffer itself must stay within the cap too; a string that grew by doubling could pass the
  // check of its size and still hold far more memory.
  EXPECT_LE(response->body.capacity(), page_read_cap);
  EXPECT_TRUE(response->truncated);
  // The server may send more than the cap, as the system buffers data the client never reads, so
  // the count is compared with the server's own bound: staying below it means that a send failed
  // because the client had closed.
  EXPECT_LT(sent.load(), 64u * 1024 * 1024) << "the client read on past the cap";
  EXPECT_EQ(outcome_of(read_download_response(*response)), Outcome::nothing_usable);
}

TEST(FetchDownloadPage, FailsWhenNothingListens) {
  // A port that was free a moment ago, with no listener on it.
  const int probe = ::socket(AF_INET, SOCK_STREAM | SOCK_CLOEXEC, 0);
  sockaddr_in address{};
  address.sin_family = AF_INET;
  address.sin_addr.s_addr = htonl(INADDR_LOOPBACK);
  socklen_t length = sizeof address;
  // Binding to port 0 reserves a free port without listening on it, and the next call reads its
  // number. Once the socket is closed, a connection to that port is refused.
  ASSERT_EQ(::bind(probe, reinterpret_cast<sockaddr*>(&address), sizeof address), 0);
  ASSERT_EQ(::getsockname(probe, reinterpret_cast<sockaddr*>(&address), &length), 0);
  ::close(probe);

  const PageFetch fetch =
      fetch_download_page({.url = "http://127.0.0.1:" + std::to_string(ntohs(address.sin_port)) + "/site/downloads"});
  ASSERT_FALSE(fetch.has_value());
  // `transfer` stands for a request that got no complete HTTP answer, as opposed to an answer with
  // a bad status or encoding.
  EXPECT_EQ(fetch.error().failure, FetchFailure::transfer);
}

TEST(FetchDownloadPage, WaitsTenSecondsByDefault) {
  EXPECT_EQ(FetchOptions{}.timeout, std::chrono::seconds(10));
}

// ---------------------------------------------------------------------------------------------
// The request against the local download site over HTTPS, with the real host name

std::filesystem::path source_dir() { return QUORVALE_SOURCE_DIR; }

// Starts a program and returns its process id; -1 when it cannot be started.
pid_t spawn(const std::vector<std::string>& arguments, int stdout_fd = -1) {
  std::vector<char*> argv;
  for (const auto& argument : arguments) {
    // The pointers lead into the caller's strings, which live until the call returns. The cast
    // only satisfies the signature; the strings are not changed.
    argv.push_back(const_cast<char*>(argument.c_str()));
  }
  argv.push_back(nullptr);
  posix_spawn_file_actions_t actions;
  posix_spawn_file_actions_init(&actions);
  if (stdout_fd >= 0) {
    // The duplicate made for the child does not carry the close-on-exec flag, so the child keeps
    // its standard output although the pipe was opened with that flag.
    posix_spawn_file_actions_adddup2(&actions, stdout_fd, STDOUT_FILENO);
  }
  pid_t pid = -1;
  // The error number is the return value, not `errno`, and `pid` is only meaningful when it is 0.
  // The program is looked up in PATH.
  const int error = posix_spawnp(&pid, argv[0], &actions, nullptr, argv.data(), environ);
  posix_spawn_file_actions_destroy(&actions);
  return error == 0 ? pid : -1;
}

// All tests of this class share one server process, started before the first and stopped after the
// last, which is why the state is static.
class DownloadSite : public testing::Test {
protected:
  // Each early return leaves `port_` at 0 and a reason in `startup_error_`; `SetUp` then fails
  // every test with that reason instead of letting it run against no server.
  static void SetUpTestSuite() {
    // `mkdtemp` replaces the six X in place, so the pattern has to be a string that can be
    // changed, and it holds the real folder name afterwards.
    std::string pattern = (std::filesystem::temp_directory_path() / "quorvale-update-policy-XXXXXX").string();
    if (::mkdtemp(pattern.data()) == nullptr) {
      startup_error_ = "cannot create a temporary folder";
      return;
    }
    // Set only once the folder exists, since the tear-down deletes whatever this names. The later
    // steps can fail and the folder is still removed.
    certs_ = pattern;
    const pid_t maker = spawn({"bash", (source_dir() / "tests/service/make-certs.sh").string(), certs_.string()});
    int status = 0;
    // Waits for the script to end with status 0, because the server reads the certificates it
    // makes.
    if (maker < 0 || ::waitpid(maker, &status, 0) != maker || !WIFEXITED(status) || WEXITSTATUS(status) != 0) {
      startup_error_ = "tests/service/make-certs.sh failed";
      return;
    }
    int out[2];
    // Close-on-exec keeps the server from inheriting the read end; its standard output is given to
    // it separately by `spawn`.
    if (::pipe2(out, O_CLOEXEC) != 0) {
      startup_error_ = "cannot create a pipe";
      return;
    }
    // Port 0 makes the server choose a free port and report it on standard output. Our copy of the
    // write end is closed right after the start, or reading would never see the end of the output
    // if the server died early.
    server_ = spawn({"node", (source_dir() / "tests/service/server.js").string(), "--certs", certs_.string(), "--port",
                     "0", "--bind", "127.0.0.1"},
                    out[1]);
    ::close(out[1]);
    if (server_ < 0) {
      ::close(out[0]);
      startup_error_ = "cannot start node";
      return;
    }
    // The server's stdout stays open (and unread) until it ends; it writes nothing after this line.
    server_output_ = out[0];
    port_ = read_listening_port(server_output_);
    if (port_ == 0) {
      startup_error_ = "tests/service/server.js did not report \"listening PORT\"";
    }
  }

  static void TearDownTestSuite() {
    // The check matters beyond tidiness: `server_` is -1 when nothing was started, and `kill` with
    // -1 signals every process the test is allowed to reach.
    if (server_ > 0) {
      ::kill(server_, SIGTERM);
      // It ends within about two seconds of SIGTERM; after five it is killed.
      int status = 0;
      const auto deadline = std::chrono::steady_clock::now() + std::chrono::seconds(5);
      // With `WNOHANG` the call returns 0 while the server runs and its id once it has ended,
      // which also clears up the finished process. An error returns -1 and ends the loop as well.
      while (::waitpid(server_, &status, WNOHANG) == 0) {
        if (std::chrono::steady_clock::now() > deadline) {
          ::kill(server_, SIGKILL);
          ::waitpid(server_, &status, 0);
          break;
        }
        std::this_thread::sleep_for(std::chrono::milliseconds(20));
      }
      server_ = -1;
    }
    // Closed only after the server has ended, so that the server cannot be hit by a broken pipe
    // while it shuts down.
    if (server_output_ >= 0) {
      ::close(server_output_);
      server_output_ = -1;
    }
    if (!certs_.empty()) {
      std::error_code ignored;
      std::filesystem::remove_all(certs_, ignored);
    }
  }

  void SetUp() override { ASSERT_NE(port_, 0) << startup_error_; }

  // The request for a scenario, with the real host name led to the local site and its test CA trusted.
  static PageFetch fetch_scenario(std::string_view scenario) {
    const std::string port = std::to_string(port_);
    // The `resolve` entry has curl's form host:port:address. The URL keeps the real host name, so
    // the certificate is checked against that name although the connection goes to this machine.
    const platform::CurlRoute route{
        .ca_file = (certs_ / "ca.pem").string(),
        .resolve = {"get.quorvale.app:" + port + ":127.0.0.1"},
    };
    // Only the transport is replaced: `fetch_download_page` builds the request and judges the
    // answer as it does in the client, and the function given here carries the request out over
    // the route.
    return fetch_download_page({.url = "https://get.quorvale.app:" + port + "/site/downloads/" + std::string(scenario)},
                               [&](const platform::HttpRequest& request) { return platform::http_get_routed(request, route); });
  }

private:
  // Returns the port, or 0 when the server ended, stayed silent for 30 seconds or printed
  // something that is not a number after the word.
  static int read_listening_port(int fd) {
    std::string output;
    const auto deadline = std::chrono::steady_clock::now() + std::chrono::seconds(30);
    while (true) {
      // Looks only at complete lines. If "listening 54" arrives first and "321" with the line end
      // later, the first round finds no line end and reads on, so the port is 54321 and not 54.
      for (std::size_t line = 0, end; (end = output.find('\n', line)) != std::string::npos; line = end + 1) {
        constexpr std::string_view word = "listening ";
        if (std::string_view(output).substr(line).starts_with(word)) {
          return std::atoi(output.c_str() + line + word.size());
        }
      }
      // Computed anew on each round, so that the 30 seconds bound the whole wait and not each
      // read. A value of zero or less must not reach `poll`, for which a negative timeout means no
      // limit.
      const auto left = std::chrono::duration_cast<std::chrono::milliseconds>(deadline - std::chrono::steady_clock::now());
      pollfd readable{fd, POLLIN, 0};
      if (left.count() <= 0 || ::poll(&readable, 1, static_cast<int>(left.count())) != 1) {
        return 0;
      }
      std::array<char, 256> buffer{};
      const ssize_t got = ::read(fd, buffer.data(), buffer.size());
      if (got <= 0) {
        return 0; // the server ended before it listened
      }
      output.append(buffer.data(), static_cast<std::size_t>(got));
    }
  }

  static inline std::filesystem::path certs_;
  static inline pid_t server_ = -1;
  static inline int server_output_ = -1;
  // 0 means that no server is running; `SetUp` relies on this.
  static inline int port_ = 0;
  static inline std::string startup_error_;
};

TEST_F(DownloadSite, ReadsAndJudgesEachAnswer) {
  download_site::expect_answers([](const std::string& scenario) { return fetch_scenario(scenario); });
}

TEST_F(DownloadSite, GivesUpOnAStalledAnswerAfterTheTimeLimit) {
  const auto started = std::chrono::steady_clock::now();
  const PageFetch fetch = fetch_scenario("stall"); // the production time limit
  const auto waited = std::chrono::steady_clock::now() - started;
  ASSERT_FALSE(fetch.has_value());
  EXPECT_EQ(fetch.error().failure, FetchFailure::transfer);
  // The limit is ten seconds; the half second below it allows for clocks that do not agree
  // exactly, and the wide upper bound for a slow machine. An answer that failed at once, for
  // example because the server was gone, would not pass the lower bound.
  EXPECT_GE(waited, std::chrono::milliseconds(9'500));
  EXPECT_LT(waited, std::chrono::seconds(30));
}
#endif

} // namespace
} // namespace desktop
