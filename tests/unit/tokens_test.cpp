// The one "@TOKEN@" replacement of the build's packer and the shell.
#include "desktop/tokens.hpp"

#include <gtest/gtest.h>

#include <string>
#include <vector>

namespace desktop {
namespace {

TEST(ReplaceTokens, ReplacesEveryTokenOnceAndNeverWhatAValueBringsIn) {
  const Replacement replacements[] = {{"@A@", "1"}, {"@B@", "@A@"}, {"@EMPTY@", ""}, {"\"@Q@\"", "\"x\\\"y\""}};
  struct Case {
    const char* text;
    const char* expected;
  };
  const Case cases[] = {
      {"", ""},
      {"no tokens", "no tokens"},
      {"@A@", "1"},
      {"@A@@A@ and @A@", "11 and 1"},
      {"@B@", "@A@"},             // a value holding a token stays as it is
      {"@A@B@", "1B@"},           // leftmost token first; the rest is plain text
      {"[@EMPTY@]", "[]"},
      {"@UNKNOWN@ @A", "@UNKNOWN@ @A"},
      {"const q = \"@Q@\";", "const q = \"x\\\"y\";"}, // a token written with its quotes
      {"@Q@", "@Q@"},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.text);
    EXPECT_EQ(replace_tokens(c.text, replacements), c.expected);
  }
}

TEST(ReplaceTokens, AnEmptyTokenReplacesNothing) {
  const Replacement replacements[] = {{"", "x"}};
  EXPECT_EQ(replace_tokens("abc", replacements), "abc");
}

} // namespace
} // namespace desktop
