// The origin tests, on URLs as the platform's parser reads them.
#include "desktop/url.hpp"

#include <gtest/gtest.h>

#include <string_view>

namespace desktop {
namespace {

struct UrlCase {
  std::string_view text;
  bool expected;
};

TEST(ServiceUrl, OnlyHttpsOnTheServiceHostAndDefaultPortWithoutUserInformation) {
  const UrlCase cases[] = {
      {"https://quorvale.app", true},
      {"https://quorvale.app/", true},
      {"https://QUORVALE.app/path?q=1#top", true},
      {"HTTPS://quorvale.app/", true},
      {"https://quorvale.app:443/", true},
      {"https://quorvale%2Eapp/", true}, // the host is read decoded, as the web view reads it
      {"https://@quorvale.app/", true},  // an empty user information part is no user name
      {"https://quorvale.app:8443/", false},
      {"https://quorvale.app:80/", false},
      {"http://quorvale.app/", false},
      {"wss://quorvale.app/", false},
      {"https://user@quorvale.app/", false},
      {"https://user:secret@quorvale.app/", false},
      {"https://u:@quorvale.app", false},
      {"https://:secret@quorvale.app/", false},
      {"https://:@quorvale.app/", false},
      {"https://example.com/", false},
      {"https://www.quorvale.app/", false},
      {"https://get.quorvale.app/site/downloads", false},
      {"https://quorvale.app.evil.com/", false},
      {"https://evilquorvale.app/", false},
      {"https://quorvale.app./", false},
      {"https://evil.com%2F@quorvale.app/", false},
      {"https://evil.com\\@quorvale.app/", false},
      {"https://[::1]/", false},
      {"https://127.0.0.1/", false},
      {"/relative/path", false},
      {"quorvale.app", false},
      {"not a url at all", false},
      {"", false},
      {"mailto:someone@quorvale.app", false},
      {"quorvale://localhost/index.html", false},
      // Stray percent signs, which the web view passes through as written, are no reason to refuse
      // an address, nor a way to hide the host or a user name.
      {"https://quorvale.app/search?q=100%", true},
      {"https://quorvale.app/%zz", true},
      {"https://quorvale.app/a%2", true},
      {"https://quorvale.app/#50%", true},
      {"https://QUORVALE.app:443/%/%%", true},
      {"https://user@quorvale.app/?q=100%", false},
      {"https://a%zz@quorvale.app/", false},
      {"https://%@quorvale.app/", false},
      {"https://:%zz@quorvale.app/", false},
      {"https://quorvale.app%zz/", false},
      {"https://quorvale.app%/", false},
      {"https://quorvale.app;evil.com/%", false},
      {"https://evil.com/?@quorvale.app/%", false},
      {"https://evil.com/%zz@quorvale.app/", false},
      {"https://quorvale.app.evil.com/%", false},
      {"http://quorvale.app/%zz", false},
  };
  for (const auto& c : cases) EXPECT_EQ(is_service_url(c.text), c.expected) << c.text;
}

TEST(LocalOriginUrl, OnlyTheCustomSchemeOnLocalhostWithoutPortOrUser) {
  const UrlCase cases[] = {
      {"quorvale://localhost/x", true},
      {"quorvale://localhost/index.html?a=1#b", true},
      {"QUORVALE://LOCALHOST/update.html", true},
      {"quorvale://localhost:8080/x", false},
      {"quorvale://user@localhost/x", false},
      {"quorvale://:pw@localhost/x", false},
      {"quorvale://other/x", false},
      {"quorvale://localhost.evil.com/x", false},
      {"quorvale-ipc://localhost/x", false},
#ifndef _WIN32
      {"http://quorvale.localhost/index.html", false},
      {"https://quorvale.localhost/index.html", false},
#endif
      {"https://quorvale.app/", false},
      {"http://localhost/", false},
      {"file:///index.html", false},
  };
  for (const auto& c : cases) {
    const auto url = parse_url(c.text);
    ASSERT_TRUE(url.has_value()) << c.text;
    EXPECT_EQ(is_local_origin_url(*url), c.expected) << c.text;
  }
}

TEST(SameOrigin, SchemeHostAndEffectivePortWithoutUserInformation) {
  struct Case {
    std::string_view a, b;
    bool expected;
  };
  const Case cases[] = {
      {"https://quorvale.app/chat?x=100%", "https://quorvale.app", true},
      {"https://QUORVALE.app:443/", "https://quorvale.app", true},
      {"http://quorvale.app:80/a", "http://quorvale.app/", true},
      {"https://quorvale.app:8443/", "https://quorvale.app", false},
      {"http://quorvale.app/", "https://quorvale.app", false},
      {"https://www.quorvale.app/", "https://quorvale.app", false},
      {"https://user@quorvale.app/", "https://quorvale.app", false},
      {"https://example.org/", "https://quorvale.app", false},
      {"about:blank", "https://quorvale.app", false},
      {"about:blank", "about:blank", false},
      {"", "https://quorvale.app", false},
  };
  for (const auto& c : cases) EXPECT_EQ(is_same_origin(c.a, c.b), c.expected) << c.a << " vs " << c.b;
}

TEST(ParseUrl, NormalisesSchemeAndHostAndKeepsTheRestAsWritten) {
  const auto full = parse_url("HTTPS://User:Pw@Quorvale.APP:8443/A/b%2F?q=1&r=%2F#Frag");
  ASSERT_TRUE(full.has_value());
  EXPECT_EQ(full->text, "HTTPS://User:Pw@Quorvale.APP:8443/A/b%2F?q=1&r=%2F#Frag");
  EXPECT_EQ(full->scheme, "https");
  EXPECT_EQ(full->user, "User");
  EXPECT_EQ(full->password, "Pw");
  EXPECT_EQ(full->host, "quorvale.app");
  EXPECT_EQ(full->port, 8443);
  EXPECT_EQ(full->path, "/A/b%2F");
  EXPECT_EQ(full->query, "q=1&r=%2F");
  EXPECT_EQ(full->fragment, "Frag");
  EXPECT_TRUE(has_user_info(*full));

  const auto bare = parse_url("https://quorvale.app");
  ASSERT_TRUE(bare.has_value());
  EXPECT_EQ(bare->port, -1);
  EXPECT_TRUE(bare->user.empty());
  EXPECT_FALSE(bare->password.has_value());
  EXPECT_FALSE(has_user_info(*bare));

  const auto ipv6 = parse_url("https://[::1]:8080/");
  ASSERT_TRUE(ipv6.has_value());
  EXPECT_EQ(ipv6->host, "::1");
  EXPECT_EQ(ipv6->port, 8080);

  const auto stray = parse_url("https://Us%er:p%zz@Quorvale.APP/a%zz?q=100%#50%");
  ASSERT_TRUE(stray.has_value());
  EXPECT_EQ(stray->text, "https://Us%er:p%zz@Quorvale.APP/a%zz?q=100%#50%");
#ifdef _WIN32
  // The Windows URI API gives user information in its encoded form; the origin checks only ask
  // whether there is any.
  EXPECT_EQ(stray->user, "Us%25er");
  EXPECT_EQ(stray->password, "p%25zz");
#else
  EXPECT_EQ(stray->user, "Us%er");
  EXPECT_EQ(stray->password, "p%zz");
#endif
  EXPECT_TRUE(has_user_info(*stray));
  EXPECT_EQ(stray->host, "quorvale.app");
  EXPECT_EQ(stray->path, "/a%25zz");
  EXPECT_EQ(stray->query, "q=100%25");
  EXPECT_EQ(stray->fragment, "50%25");

  for (const auto* text : {"", "/relative", "no scheme", "https://[::1/", "https://quorvale.app:99999/"})
    EXPECT_FALSE(parse_url(text).has_value()) << text;
}

} // namespace
} // namespace desktop
