// The fixed configuration: identity, the start window, the permission tables, the content security
// policy and the packed pages served on the local origin.
#include "desktop/commands.hpp"
#include "desktop/config.hpp"
#include "desktop/packed_pages.hpp"

#include <gtest/gtest.h>

#include <array>
#include <cstdint>
#include <regex>
#include <set>
#include <string>
#include <string_view>
#include <vector>

namespace desktop {
namespace {

// Pins the values and tables the client is built with, and the rules for looking things up in
// them. Permissions are checked from both sides: the grants by window label, and the command names
// found in the scripts of the packed pages. The policy text is compared whole, then followed into
// the headers of served HTML. Page lookup is first tried on small tables made here, which isolate
// the fallback order, and then on the real table.
TEST(Identity, WindowTitleJoinsNameAndVersionWithAMiddleDot) {
  EXPECT_EQ(window_title(), "Quorvale \u00b7 v0.5.7");
  EXPECT_EQ(window_title(), "Quorvale \xC2\xB7 v0.5.7");
}

TEST(Identity, AddressesOfTheServiceTheDownloadSiteAndTheLocalOrigin) {
  EXPECT_EQ(service_root_url(), "https://quorvale.app/");
  EXPECT_EQ(download_page_url(), "https://get.quorvale.app/site/downloads");
  EXPECT_EQ(local_origin(), "quorvale://localhost");
}

TEST(LauncherWindow, IsCreatedHiddenAndCentredOnTheStartPage) {
  const WindowDescription window = launcher_window();
  EXPECT_EQ(window.label, "launcher");
  EXPECT_EQ(window.content, Content::packed_page);
  EXPECT_EQ(window.address, "index.html");
  EXPECT_EQ(window.title, "Quorvale \u00b7 v0.5.7");
  EXPECT_FALSE(window.visible);
  EXPECT_TRUE(window.centered);
  EXPECT_EQ(window.inner_size, (Size{640, 580}));
  EXPECT_EQ(window.min_inner_size, (Size{420, 480}));
  EXPECT_TRUE(window.resizable);
  EXPECT_TRUE(window.decorated);
  EXPECT_TRUE(window.focus);
  EXPECT_FALSE(window.skip_taskbar);
  EXPECT_TRUE(window.owner.empty());
  EXPECT_TRUE(window.init_scripts.empty());
}

// ---------------------------------------------------------------------------------------------
// Permissions

constexpr std::array<std::string_view, 8> all_commands{
    "connect",        "launcher_language", "update_info",     "open_update_downloads",
    "dismiss_update", "downloads_ready",   "hide_downloads",  "reveal_download"};

// Tests every label against every name, so a command granted to the wrong window fails just as a
// missing grant does. Seven labels times twelve names gives 84 checks.
TEST(Permissions, EachWindowMayCallExactlyItsOwnCommands) {
  struct Grant {
    std::string_view label;
    std::set<std::string_view> commands;
  };
  const Grant grants[] = {
      {"launcher", {"connect", "launcher_language"}},
      {"update", {"update_info", "open_update_downloads", "dismiss_update"}},
      {"downloads", {"downloads_ready", "hide_downloads", "reveal_download"}},
      {"main", {}},
      {"Launcher", {}}, // labels are matched exactly
      {"", {}},
      {"some-other-window", {}},
  };
  std::vector<std::string_view> names(all_commands.begin(), all_commands.end());
  // Near misses join the eight real names: another case, a trailing space, the empty name and a
  // name in no grant. No set holds them, so each window must refuse them.
  names.insert(names.end(), {"shutdown", "Connect", "connect ", ""});
  for (const auto& grant : grants) {
    for (const auto command : names) {
      EXPECT_EQ(command_granted(grant.label, command), grant.commands.contains(command))
          << "window " << grant.label << ", command '" << command << "'";
    }
  }
}

TEST(Permissions, FourNamedSetsGrantedByLabel) {
  struct Expected {
    std::string_view name;
    std::vector<std::string_view> commands;
  };
  const Expected expected[] = {
      {"allow-connect", {"connect"}},
      {"allow-launcher-language", {"launcher_language"}},
      {"allow-update-prompt", {"update_info", "open_update_downloads", "dismiss_update"}},
      {"allow-download-notifications", {"downloads_ready", "hide_downloads", "reveal_download"}},
  };
  const auto table = permissions();
  // This has to stop the test on a mismatch, because the loop indexes expected by the table's size
  // and would read past its end if the table were longer.
  ASSERT_EQ(table.size(), std::size(expected));
  for (std::size_t i = 0; i < table.size(); ++i) {
    EXPECT_EQ(table[i].name, expected[i].name);
    EXPECT_EQ(std::vector<std::string_view>(table[i].commands.begin(), table[i].commands.end()),
              expected[i].commands);
  }

  const auto granted = [](std::string_view label) {
    const auto span = granted_permissions(label);
    return std::vector<std::string_view>(span.begin(), span.end());
  };
  EXPECT_EQ(granted("launcher"), (std::vector<std::string_view>{"allow-connect", "allow-launcher-language"}));
  EXPECT_EQ(granted("update"), (std::vector<std::string_view>{"allow-update-prompt"}));
  EXPECT_EQ(granted("downloads"), (std::vector<std::string_view>{"allow-download-notifications"}));
  EXPECT_TRUE(granted("main").empty());
  EXPECT_TRUE(granted("unknown").empty());
}

// The pages name the commands they call; each must be in the command table and granted to the
// window that shows the page, and every command is called by a page of a window it is granted to.
TEST(Permissions, ThePagesCallExactlyTheCommandsTheirWindowsAreGranted) {
  const std::pair<std::string_view, std::string_view> pages[] = {
      {"/app.js", labels::launcher}, {"/update.js", labels::update}, {"/download-status.js", labels::downloads}};
  // Captures a name of lower-case letters and underscores from a quoted first argument, so
  // invoke('connect') gives connect. A name held in a variable, or a space before the quote, is
  // not matched, so pages must write their calls in this form.
  const std::regex call(R"((?:invoke|callNative)\(['"]([a-z_]+)['"])");
  std::set<std::string> called;
  for (const auto& [key, window] : pages) {
    const auto served = serve_packed_page(packed_page_table(), key, "policy");
    ASSERT_TRUE(served.has_value()) << key;
    std::size_t found = 0;
    for (std::sregex_iterator it(served->body.begin(), served->body.end(), call), end; it != end; ++it, ++found) {
      const std::string command = (*it)[1];
      EXPECT_TRUE(command_granted(window, command)) << key << " calls " << command;
      called.insert(command);
    }
    // Without a match the loop checks nothing and would pass silently, so each script must contain
    // at least one recognised call.
    EXPECT_GT(found, 0u) << key;
  }
  // The reverse direction: a command in the table that no page calls fails here.
  for (const auto& command : command_table()) EXPECT_TRUE(called.contains(std::string(command.name))) << command.name;
}

// ---------------------------------------------------------------------------------------------
// Content security policy

TEST(ContentSecurityPolicy, AllowsOwnFilesAndTheBridgeOnly) {
  EXPECT_EQ(content_security_policy(),
            "default-src 'self'; script-src 'self'; style-src 'self'; img-src 'self' data:; connect-src 'none'");
  const std::array<std::string, 2> endpoints{"quorvale-ipc://localhost", "http://quorvale-ipc.localhost"};
  // Given endpoints take the place of 'none' in connect-src instead of following it, since 'none'
  // has its meaning only when it stands alone.
  EXPECT_EQ(content_security_policy({}, endpoints),
            "default-src 'self'; script-src 'self'; style-src 'self'; img-src 'self' data:; "
            "connect-src quorvale-ipc://localhost http://quorvale-ipc.localhost");
}

TEST(ContentSecurityPolicy, AddsTheBridgeScriptHashesToScriptSrc) {
  // Hashes go in bare and come out in the single quotes that the policy syntax demands. The second
  // one carries the base64 characters / + and = to show that they pass through unescaped.
  const std::array<std::string, 2> hashes{"sha256-AAAA", "sha256-BB/+="};
  EXPECT_EQ(content_security_policy(hashes),
            "default-src 'self'; script-src 'self' 'sha256-AAAA' 'sha256-BB/+='; style-src 'self'; "
            "img-src 'self' data:; connect-src 'none'");
}

// ---------------------------------------------------------------------------------------------
// Packed pages: lookup with fallbacks

constexpr std::array<PackedPage, 4> small_table{{
    {"/index.html", {}, 0},
    {"/update.html", {}, 0},
    {"/help/index.html", {}, 0},
    {"/app.js", {}, 0},
}};

// The first match wins. "/help" is no key, "/help.html" is none either, and "/help/index.html" is
// found; "/missing" fails all three and ends at the start page. A path without its leading slash,
// such as "app.js", is looked up as if it had one.
TEST(PackedPages, LookupFallsBackToHtmlThenFolderIndexThenStartPage) {
  struct Case {
    std::string_view path;
    std::string_view expected_key;
  };
  const Case cases[] = {
      {"", "/index.html"},
      {"/", "/index.html"},
      {"/app.js", "/app.js"},
      {"app.js", "/app.js"},
      {"/update.html", "/update.html"},
      {"/update", "/update.html"},
      {"/help", "/help/index.html"},
      {"/help/index.html", "/help/index.html"},
      {"/missing", "/index.html"},
      {"/missing.js", "/index.html"},
      {"/APP.JS", "/index.html"}, // keys are matched exactly
  };
  for (const auto& c : cases) {
    const PackedPage* page = resolve_packed_page(small_table, c.path);
    ASSERT_NE(page, nullptr) << c.path;
    EXPECT_EQ(page->key, c.expected_key) << c.path;
  }
}

TEST(PackedPages, WithoutAStartPageAnUnknownPathIsRefused) {
  constexpr std::array<PackedPage, 1> table{{{"/app.js", {}, 0}}};
  EXPECT_EQ(resolve_packed_page(table, "/missing"), nullptr);
  EXPECT_EQ(resolve_packed_page(table, "/"), nullptr);
  EXPECT_EQ(resolve_packed_page(table, ""), nullptr);
  // The fallbacks add .html or a folder index but no other ending, so "/app" does not find
  // "/app.js".
  EXPECT_EQ(resolve_packed_page(table, "/app"), nullptr);
  ASSERT_NE(resolve_packed_page(table, "/app.js"), nullptr);

  const auto served = serve_packed_page(table, "/missing", "policy");
  ASSERT_FALSE(served.has_value());
  EXPECT_EQ(served.error(), "asset not found: /missing");
}

TEST(PackedPages, ContentTypeFollowsTheKind) {
  EXPECT_EQ(content_type_for("/index.html"), "text/html");
  EXPECT_EQ(content_type_for("/app.js"), "text/javascript");
  EXPECT_EQ(content_type_for("/style.css"), "text/css");
  EXPECT_EQ(content_type_for("/icon.png"), "image/png");
  EXPECT_EQ(content_type_for("/data.bin"), "application/octet-stream");
}

// ---------------------------------------------------------------------------------------------
// Packed pages: the real table

constexpr std::array<std::string_view, 12> packed_keys{
    "/index.html",  "/app.js",     "/i18n.js",   "/version.js",          "/style.css",           "/icon.png",
    "/update.html", "/update.js",  "/update.css", "/download-status.html", "/download-status.js",
    "/download-status.css"};

TEST(PackedPageTable, HoldsTheTwelvePagesAndServesEachWithItsType) {
  const auto table = packed_page_table();
  std::set<std::string_view> keys;
  for (const auto& page : table) keys.insert(page.key);
  EXPECT_EQ(keys, std::set<std::string_view>(packed_keys.begin(), packed_keys.end()));
  // The set above swallows repeated keys, so comparing the sizes is what catches a key listed
  // twice.
  EXPECT_EQ(table.size(), packed_keys.size());

  const std::string policy = content_security_policy();
  for (const auto key : packed_keys) {
    const auto served = serve_packed_page(table, key, policy);
    // The streamed text is evaluated only when the assertion fails, so error() is not asked of a
    // result that holds a page.
    ASSERT_TRUE(served.has_value()) << key << ": " << served.error();
    EXPECT_EQ(served->key, key);
    EXPECT_EQ(served->content_type, content_type_for(key));
    EXPECT_EQ(served->body.size(), resolve_packed_page(table, key)->size) << key;
    EXPECT_FALSE(served->body.empty()) << key;
    // The policy travels as a header on HTML pages alone; scripts, styles and the icon must carry
    // no headers.
    const bool html = key.ends_with(".html");
    if (html) {
      ASSERT_EQ(served->headers.size(), 1u) << key;
      EXPECT_EQ(served->headers[0].first, "Content-Security-Policy");
      EXPECT_EQ(served->headers[0].second, policy);
    } else {
      EXPECT_TRUE(served->headers.empty()) << key;
    }
  }
}

TEST(PackedPageTable, StartPageIsHtmlUnderThePolicyAndScriptsAreJavaScript) {
  const auto table = packed_page_table();
  // A made-up policy text shows that the header repeats the argument word for word instead of
  // computing the real policy itself.
  const auto index = serve_packed_page(table, "/index.html", "the-policy");
  ASSERT_TRUE(index.has_value());
  EXPECT_EQ(index->content_type, "text/html");
  EXPECT_NE(index->body.find("<html"), std::string::npos);
  ASSERT_EQ(index->headers.size(), 1u);
  EXPECT_EQ(index->headers[0], (std::pair<std::string, std::string>{"Content-Security-Policy", "the-policy"}));

  for (const auto key : {"/app.js", "/i18n.js", "/version.js", "/update.js", "/download-status.js"}) {
    const auto script = serve_packed_page(table, key, "the-policy");
    ASSERT_TRUE(script.has_value()) << key;
    EXPECT_EQ(script->content_type, "text/javascript") << key;
    EXPECT_TRUE(script->headers.empty()) << key;
  }
}

TEST(PackedPageTable, VersionScriptCarriesTheClientVersion) {
  const auto version = serve_packed_page(packed_page_table(), "/version.js", "");
  ASSERT_TRUE(version.has_value());
  EXPECT_NE(version->body.find("0.5.7"), std::string::npos);
  // The placeholder must be gone as well, since a script could contain the version and still have
  // an unfilled spot elsewhere.
  EXPECT_EQ(version->body.find("@QUORVALE_VERSION@"), std::string::npos);
}

TEST(PackedPageTable, IconIsA512PixelRgbaPng) {
  const auto icon = serve_packed_page(packed_page_table(), "/icon.png", "");
  ASSERT_TRUE(icon.has_value());
  EXPECT_EQ(icon->content_type, "image/png");
  const std::string& png = icon->body;
  // 33 bytes cover the 8-byte PNG signature and the whole IHDR chunk: 4 for the length, 4 for the
  // type, 13 of data and 4 of checksum. This keeps the fixed offsets below within the string.
  ASSERT_GE(png.size(), 33u);
  EXPECT_EQ(png.substr(0, 8), std::string("\x89PNG\r\n\x1a\n", 8));
  EXPECT_EQ(png.substr(12, 4), "IHDR");
  const auto be32 = [&](std::size_t at) {
    std::uint32_t value = 0;
    // PNG stores integers with the high byte first; 00 00 02 00 gives 2 * 256 = 512. The cast
    // stops a byte of 0x80 or more from being sign-extended where char is signed, which would set
    // the higher bits.
    for (std::size_t i = 0; i < 4; ++i) value = (value << 8) | static_cast<unsigned char>(png[at + i]);
    return value;
  };
  EXPECT_EQ(be32(8), 13u); // IHDR length
  // The IHDR data starts at offset 16: width at 16, height at 20, then one byte each for the depth
  // at 24 and the colour type at 25.
  EXPECT_EQ(be32(16), 512u);
  EXPECT_EQ(be32(20), 512u);
  EXPECT_EQ(static_cast<unsigned char>(png[24]), 8);  // bits per channel
  EXPECT_EQ(static_cast<unsigned char>(png[25]), 6);  // colour type: RGBA
}

TEST(PackedPageTable, UnknownPathAnswersWithTheStartPage) {
  const auto table = packed_page_table();
  const auto index = serve_packed_page(table, "/index.html", "p");
  ASSERT_TRUE(index.has_value());
  for (const auto path : {"/no/such/page", "/", "", "/nothing.js"}) {
    const auto served = serve_packed_page(table, path, "p");
    ASSERT_TRUE(served.has_value()) << path;
    EXPECT_EQ(served->key, "/index.html") << path;
    // The type follows the page found, not the path asked for, so "/nothing.js" is answered as
    // HTML.
    EXPECT_EQ(served->content_type, "text/html") << path;
    EXPECT_EQ(served->body, index->body) << path;
  }
  // The .html fallback comes before the start page, so this path gets its own page.
  const auto update = serve_packed_page(table, "/update", "p");
  ASSERT_TRUE(update.has_value());
  EXPECT_EQ(update->key, "/update.html");
}

} // namespace
} // namespace desktop
