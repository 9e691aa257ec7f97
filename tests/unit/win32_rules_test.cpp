// The Windows web view's rules that need no Windows call: the local origin's responses, which web
// messages reach the bridge and document scripts.
#include "desktop/config.hpp"
#include "desktop/packed_pages.hpp"
#include "shell/win32/bridge_source.hpp"
#include "shell/win32/document_scripts.hpp"
#include "shell/win32/page_scheme.hpp"

#include <gtest/gtest.h>

#include <string>
#include <vector>

namespace desktop::win32 {
namespace {

TEST(LocalOrigin, TheWebFormOfTheLocalHostAlone) {
  struct Case {
    const char* url;
    bool local;
  };
  const std::vector<Case> cases{
      {"https://quorvale.localhost/index.html", true},
      {"http://quorvale.localhost/update.html", true},
      {"https://QUORVALE.localhost/", true}, // the parser normalises the host
      {"https://quorvale.localhost:8080/", false},
      {"https://user@quorvale.localhost/", false},
      {"https://user:pw@quorvale.localhost/", false},
      {"https://quorvale.localhost.example/", false},
      {"https://www.quorvale.localhost/", false},
      {"https://localhost/", false},
      {"quorvale://localhost/index.html", false}, // the Windows web view serves no custom scheme
      {"https://quorvale.app/", false},
      {"file:///C:/index.html", false},
  };
  for (const auto& c : cases) {
    const auto url = parse_url(c.url);
    ASSERT_TRUE(url) << c.url;
    EXPECT_EQ(is_local_page_url(*url), c.local) << c.url;
  }
  EXPECT_EQ(local_page_address("index.html"), "https://quorvale.localhost/index.html");
  EXPECT_EQ(error_page_address(), "https://quorvale.localhost/load-error");
  EXPECT_EQ(local_origin_filters(),
            (std::vector<std::string>{"https://quorvale.localhost/*", "http://quorvale.localhost/*",
                                      "https://quorvale.localhost:*", "http://quorvale.localhost:*"}));
}

TEST(LocalOrigin, PackedPagesWithTheirTypesInTheLookupOrderAndThePolicyOnHtml) {
  // The Windows bridge travels as web messages: its policy allows no connection at all.
  const std::vector<std::string> hashes{"sha256-abc"};
  const std::string policy = content_security_policy(hashes, {});
  ASSERT_NE(policy.find("connect-src 'none'"), std::string::npos);
  struct Case {
    const char* uri;
    const char* served; // key of the packed page answered
    const char* type;
  };
  const std::vector<Case> cases{
      {"https://quorvale.localhost/", "/index.html", "text/html"},
      {"https://quorvale.localhost", "/index.html", "text/html"},
      {"http://quorvale.localhost/app.js", "/app.js", "text/javascript"},
      {"https://quorvale.localhost/update.css?v=1", "/update.css", "text/css"},
      {"https://quorvale.localhost/icon.png#top", "/icon.png", "image/png"},
      {"https://quorvale.localhost/update", "/update.html", "text/html"},
      {"https://quorvale.localhost/missing/page", "/index.html", "text/html"},
  };
  const auto pages = packed_page_table();
  for (const auto& c : cases) {
    const LocalResponse response = local_origin_response(pages, c.uri, policy);
    EXPECT_EQ(response.status, 200) << c.uri;
    EXPECT_EQ(response.reason, "OK") << c.uri;
    const PackedPage* expected = resolve_packed_page(pages, c.served);
    ASSERT_NE(expected, nullptr) << c.served;
    EXPECT_EQ(response.body.size(), expected->size) << c.uri;
    std::string headers = "Content-Type: " + std::string(c.type) + "\r\n";
    if (std::string_view(c.type) == "text/html") headers += "Content-Security-Policy: " + policy + "\r\n";
    EXPECT_EQ(response.headers, headers) << c.uri;
  }
}

TEST(LocalOrigin, NothingElseAnswersOnTheLocalHostName) {
  const std::vector<const char*> refused{
      "https://quorvale.localhost:8080/index.html",
      "https://user@quorvale.localhost/index.html",
      "https://quorvale.localhost.example/index.html",
      "not a url",
  };
  for (const char* uri : refused) {
    const LocalResponse response = local_origin_response(packed_page_table(), uri, "policy");
    EXPECT_EQ(response.status, 404) << uri;
    EXPECT_EQ(response.reason, "Not Found") << uri;
    EXPECT_EQ(response.headers, "Content-Type: text/plain; charset=utf-8\r\n") << uri;
    EXPECT_EQ(response.body, "asset not found: " + std::string(uri));
  }
  // A table without the start page has no last resort.
  const LocalResponse missing = local_origin_response({}, "https://quorvale.localhost/x", "policy");
  EXPECT_EQ(missing.status, 404);
  EXPECT_EQ(missing.body, "asset not found: /x");
}

TEST(LocalOrigin, TheErrorPageRunsOnlyItsCountdownAndKeepsItsInlineStyles) {
  const LocalResponse response = error_page_response("<p>page</p>", "sha256-abc=");
  EXPECT_EQ(response.status, 200);
  EXPECT_EQ(response.headers, "Content-Type: text/html\r\nContent-Security-Policy: default-src 'none'; "
                              "style-src 'unsafe-inline'; script-src 'sha256-abc='\r\n");
  EXPECT_EQ(response.body, "<p>page</p>");
}

TEST(BridgeSource, OnlyPagesOfTheLocalOriginReachTheChecks) {
  struct Case {
    const char* source;
    bool accepted;
  };
  const std::vector<Case> cases{
      {"https://quorvale.localhost/index.html", true},
      {"http://quorvale.localhost/update.html", true},
      {"https://quorvale.app/", false}, // the service's pages can post messages too
      {"https://quorvale.localhost:8080/index.html", false},
      {"https://user@quorvale.localhost/index.html", false},
      {"https://quorvale.localhost.example/index.html", false},
      {"about:blank", false},
      {"data:text/html,<p>x</p>", false},
      {"", false},
  };
  for (const auto& c : cases) {
    bool replied = false;
    const auto message = bridge_message_from("launcher", c.source, R"({"cmd":"connect"})",
                                             [&](bool, std::string) { replied = true; });
    ASSERT_EQ(message.has_value(), c.accepted) << c.source;
    if (!message) continue;
    EXPECT_EQ(message->window, "launcher");
    EXPECT_EQ(message->page_url, c.source);
    EXPECT_EQ(message->body, R"({"cmd":"connect"})");
    message->reply(true, "null");
    EXPECT_TRUE(replied);
  }
}

TEST(BridgeSource, RepliesCarryTheCallsIdAndTheValueAsText) {
  EXPECT_EQ(bridge_reply_text(R"({"id":3,"key":"k","cmd":"update_info"})", true, R"({"a":"\"x\""})"),
            R"({"id":3,"ok":true,"value":"{\"a\":\"\\\"x\\\"\"}"})");
  EXPECT_EQ(bridge_reply_text(R"({"id":4})", false, R"("not allowed")"), R"({"id":4,"ok":false,"value":"\"not allowed\""})");
  EXPECT_EQ(bridge_reply_text(R"({"cmd":"connect"})", true, "null"), std::nullopt);
  EXPECT_EQ(bridge_reply_text("not json", true, "null"), std::nullopt);
  EXPECT_EQ(bridge_reply_text("[1]", true, "null"), std::nullopt);
}

TEST(DocumentScripts, GuardsStopTheScriptsInFramesAndTheBridgeOutsideTheLocalOrigin) {
  EXPECT_EQ(top_level_only("run();"), "if (window.top === window) {\nrun();\n}\n");
  EXPECT_EQ(bridge_document_script("bridge();", "relay();"),
            "if (window.top === window && location.origin === 'https://quorvale.localhost') {\nbridge();\nrelay();\n}\n");
}

} // namespace
} // namespace desktop::win32
