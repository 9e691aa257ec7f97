// The toast a page's notification becomes, and the choice between a toast and the balloon.
#include "shell/win32/toast_content.hpp"

#include <gtest/gtest.h>

#include <string>
#include <tuple>

namespace desktop::win32 {
namespace {

// The texts of the toast's two text elements, as written between them.
std::string texts(const std::string& xml) {
  const std::string head = "<toast><visual><binding template=\"ToastGeneric\"><text>";
  EXPECT_EQ(xml.rfind(head, 0), 0u) << xml;
  const auto end = xml.find("</binding>");
  return xml.substr(head.size(), end - head.size());
}

TEST(ToastXml, PageTextsAreEscapedAndWhatXmlCannotCarryIsReplaced) {
  // [title, body, what stands between <text> and </binding>]
  const std::tuple<std::string, std::string, std::string> cases[] = {
      {"Mia", "Lunch?", "Mia</text><text>Lunch?</text>"},
      // Markup from the page stays text: no element, attribute or action of its own.
      {"</text></binding></visual><actions><action content=\"x\" arguments=\"y\"/></actions><visual><binding><text>",
       "<image src='file:///C:/x.png'/>",
       "&lt;/text&gt;&lt;/binding&gt;&lt;/visual&gt;&lt;actions&gt;&lt;action content=&quot;x&quot; "
       "arguments=&quot;y&quot;/&gt;&lt;/actions&gt;&lt;visual&gt;&lt;binding&gt;&lt;text&gt;</text><text>"
       "&lt;image src=&apos;file:///C:/x.png&apos;/&gt;</text>"},
      {"Tom & Jerry", "a &amp; b", "Tom &amp; Jerry</text><text>a &amp;amp; b</text>"},
      // Text in any script, and line breaks, stay as they are.
      {"Grüße", "Привет\n\t🙂", "Grüße</text><text>Привет\n\t🙂</text>"},
      // Control characters, invalid UTF-8 (each byte of it), a surrogate and U+FFFF are no XML: replaced,
      // not dropped.
      {std::string("a\x01z", 3), "b\x1B[31m", "a\xEF\xBF\xBDz</text><text>b\xEF\xBF\xBD[31m</text>"},
      {"\xFF\xFE", "\xED\xA0\x80|\xEF\xBF\xBF|\xC0\xAF",
       "\xEF\xBF\xBD\xEF\xBF\xBD</text><text>\xEF\xBF\xBD\xEF\xBF\xBD\xEF\xBF\xBD|\xEF\xBF\xBD|\xEF\xBF\xBD\xEF\xBF\xBD</text>"},
      {std::string("nul\0end", 7), "cut \xE2\x82", "nul\xEF\xBF\xBD" "end</text><text>cut \xEF\xBF\xBD\xEF\xBF\xBD</text>"},
      {"", "", "</text><text></text>"},
  };
  for (const auto& [title, body, expected] : cases) {
    const std::string xml = toast_xml(title, body, false);
    EXPECT_EQ(texts(xml), expected) << title;
    EXPECT_EQ(xml.substr(xml.size() - std::string("</binding></visual></toast>").size()),
              "</binding></visual></toast>");
  }
}

TEST(ToastXml, SilentOnlyWhenThePageAsks) {
  EXPECT_EQ(toast_xml("t", "b", true),
            "<toast><visual><binding template=\"ToastGeneric\"><text>t</text><text>b</text></binding></visual>"
            "<audio silent=\"true\"/></toast>");
  EXPECT_EQ(toast_xml("t", "b", false).find("<audio"), std::string::npos);
}

TEST(NotificationPath, ToastsOnlyWhereTheSystemOffersThemForTheClient) {
  // [manager, notifier, NotificationSetting, path]
  const std::tuple<bool, bool, int, NotificationPath> cases[] = {
      {true, true, 0, NotificationPath::toast},
      {false, false, -1, NotificationPath::balloon}, // no WinRT notifications (Wine, an older system)
      {true, false, -1, NotificationPath::balloon},  // no notifier for the application id
      {true, true, 1, NotificationPath::balloon},    // DisabledForApplication: turned off for Quorvale
      {true, true, 2, NotificationPath::balloon},    // DisabledForUser
      {true, true, 3, NotificationPath::balloon},    // DisabledByGroupPolicy
      {true, true, 4, NotificationPath::balloon},    // DisabledByManifest: no shortcut carries the id
      {true, true, -1, NotificationPath::balloon},   // the setting could not be read
  };
  for (const auto& [manager, notifier, setting, path] : cases)
    EXPECT_EQ(notification_path({manager, notifier, setting}), path) << manager << notifier << setting;
  EXPECT_EQ(notification_path_name(NotificationPath::toast), "toast");
  EXPECT_EQ(notification_path_name(NotificationPath::balloon), "balloon");
}

} // namespace
} // namespace desktop::win32
