// Owning COM pointers and function handlers: every reference is returned, so nothing a window's
// web view holds outlives it.
#include "shell/win32/com_ptr.hpp"

#include <gtest/gtest.h>

#include <memory>
#include <stdexcept>

namespace desktop::win32 {
namespace {

// A handler interface of the web view's kind: IUnknown plus one Invoke.
struct ITestHandler : IUnknown {
  virtual HRESULT STDMETHODCALLTYPE Invoke(int value) = 0;
};
constexpr IID IID_ITestHandler = {0x1f0e2d3c, 0x4b5a, 0x6978, {0x87, 0x96, 0xa5, 0xb4, 0xc3, 0xd2, 0xe1, 0xf0}};
constexpr IID IID_Other = {0x0f0e2d3c, 0x4b5a, 0x6978, {0x87, 0x96, 0xa5, 0xb4, 0xc3, 0xd2, 0xe1, 0xf0}};

TEST(ComPtr, HandlersCallTheirFunctionAndAreFreedWithTheLastReference) {
  auto captured = std::make_shared<int>(0);
  {
    auto handler = make_handler<ITestHandler, int>(IID_ITestHandler, [captured](int value) -> HRESULT {
      *captured += value;
      return S_OK;
    });
    EXPECT_EQ(captured.use_count(), 2);
    EXPECT_EQ(handler->Invoke(5), S_OK);
    EXPECT_EQ(*captured, 5);

    // Copies and interface queries each hold a reference of their own.
    ComPtr<ITestHandler> copy = handler;
    auto as_unknown = handler.as<IUnknown>(IID_IUnknown);
    auto as_itself = as_unknown.as<ITestHandler>(IID_ITestHandler);
    EXPECT_TRUE(as_unknown);
    EXPECT_EQ(as_itself.get(), handler.get());
    EXPECT_FALSE(handler.as<IUnknown>(IID_Other));
    ComPtr<ITestHandler> moved = std::move(copy);
    EXPECT_FALSE(copy);
    handler.reset();
    EXPECT_EQ(captured.use_count(), 2); // still held by `moved` and the queries
  }
  EXPECT_EQ(captured.use_count(), 1);
}

TEST(ComPtr, RefTakesANewReferenceAndPutReleasesTheOldOne) {
  auto captured = std::make_shared<int>(0);
  ComPtr<ITestHandler> owner =
      make_handler<ITestHandler, int>(IID_ITestHandler, [captured](int) -> HRESULT { return S_OK; });
  {
    auto borrowed = ComPtr<ITestHandler>::ref(owner.get());
    EXPECT_EQ(borrowed.get(), owner.get());
  }
  owner->AddRef();
  EXPECT_EQ(owner->Release(), 1u); // the borrowed reference went with `borrowed`
  ITestHandler** slot = owner.put(); // as an out parameter: the old object is released first
  EXPECT_EQ(*slot, nullptr);
  EXPECT_EQ(captured.use_count(), 1);
}

// A handler whose function throws answers a failure to its caller, the web view, and stays usable:
// nothing thrown reaches the COM caller's frame.
TEST(ComPtr, AThrowingHandlerReturnsAFailureAndTheProcessGoesOn) {
  int calls = 0;
  auto handler = make_handler<ITestHandler, int>(IID_ITestHandler, [&calls](int value) -> HRESULT {
    ++calls;
    if (value < 0) throw std::runtime_error("handler failed");
    return S_OK;
  });
  EXPECT_TRUE(FAILED(handler->Invoke(-1)));
  EXPECT_EQ(handler->Invoke(1), S_OK);
  EXPECT_EQ(calls, 2);
}

} // namespace
} // namespace desktop::win32
