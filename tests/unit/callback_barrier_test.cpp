// The barrier every C callback of the shell runs its C++ through.
#include "shell/callback_barrier.hpp"

#include <gtest/gtest.h>

#include <functional>
#include <memory>
#include <new>
#include <stdexcept>
#include <string>

namespace desktop {
namespace {

// Runs guarded with bodies that return or throw, then compares its result and the text captured
// from standard error. A throwing body yields the fallback, or false when the body returns void,
// plus one line with the operation's name and the error. This empty struct does not derive from
// std::exception, so throwing it reaches the path that has no message to quote.
struct NotAnException {};

TEST(CallbackBarrier, AnExceptionBecomesTheFallbackAndOneLineOnStandardError) {
  struct Case {
    const char* name;
    std::function<int()> body;
    int expected;
    std::string line;
  };
  const Case cases[] = {
      {"returns", [] { return 7; }, 7, ""},
      {"standard exception", []() -> int { throw std::runtime_error("broken page"); }, -1,
       "Quorvale desktop: navigation decision failed: broken page\n"},
      {"out of memory", []() -> int { throw std::bad_alloc(); }, -1,
       "Quorvale desktop: navigation decision failed: std::bad_alloc\n"},
      {"anything else", []() -> int { throw NotAnException{}; }, -1,
       "Quorvale desktop: navigation decision failed: unknown exception\n"},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.name);
    ::testing::internal::CaptureStderr();
    const int result = guarded("navigation decision", -1, c.body);
    // The capture spans one call, so a row sees its own output only; the first row's empty string
    // means success prints nothing.
    EXPECT_EQ(::testing::internal::GetCapturedStderr(), c.line);
    EXPECT_EQ(result, c.expected);
  }
}

TEST(CallbackBarrier, AVoidBodySaysWhetherItRanToTheEnd) {
  ::testing::internal::CaptureStderr();
  bool ran = false;
  EXPECT_TRUE(guarded("bridge call", [&] { ran = true; }));
  EXPECT_FALSE(guarded("bridge call", [] { throw std::logic_error("bad key"); }));
  EXPECT_EQ(::testing::internal::GetCapturedStderr(), "Quorvale desktop: bridge call failed: bad key\n");
  EXPECT_TRUE(ran);
}

TEST(CallbackBarrier, AMoveOnlyResultPassesThrough) {
  auto value = guarded("download start", std::unique_ptr<int>(), [] { return std::make_unique<int>(3); });
  ASSERT_NE(value, nullptr);
  EXPECT_EQ(*value, 3);
  ::testing::internal::CaptureStderr();
  // unique_ptr cannot be copied, so this compiles only if the fallback is moved out to the caller.
  auto none = guarded("download start", std::unique_ptr<int>(), []() -> std::unique_ptr<int> { throw 1; });
  ::testing::internal::GetCapturedStderr();
  EXPECT_EQ(none, nullptr);
}

} // namespace
} // namespace desktop
