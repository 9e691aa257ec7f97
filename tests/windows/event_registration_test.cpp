// The one way the WebView2 layer registers an event handler (event_support.hpp): the handler's
// interface and IID follow from the registration method, and a registration the web view refuses
// is an error that names the handler, never passed over.
#include "shell/win32/event_support.hpp"

#include <gtest/gtest.h>

#include <memory>

namespace desktop::win32 {
namespace {

// Stands in for a download operation: only the registration method the helper calls, answering
// as it is told.
struct FakeOperation {
  HRESULT answer = S_OK;
  ComPtr<ICoreWebView2StateChangedEventHandler> registered;
  HRESULT STDMETHODCALLTYPE add_StateChanged(ICoreWebView2StateChangedEventHandler* handler,
                                             EventRegistrationToken* token) {
    if (FAILED(answer)) return answer;
    registered = ComPtr<ICoreWebView2StateChangedEventHandler>::ref(handler);
    token->value = 42;
    return S_OK;
  }
};

TEST(EventRegistration, ARefusedRegistrationIsAnErrorNamingTheHandlerAndKeepsNothing) {
  for (const HRESULT answer : {E_ACCESSDENIED, HRESULT_FROM_WIN32(ERROR_INVALID_STATE), E_POINTER}) {
    FakeOperation operation{answer, {}};
    auto captured = std::make_shared<int>(0);
    const auto added = add_event_handler(&operation, &FakeOperation::add_StateChanged,
                                         [captured](ICoreWebView2DownloadOperation*, IUnknown*) -> HRESULT {
                                           ++*captured;
                                           return S_OK;
                                         });
    ASSERT_FALSE(added) << answer;
    EXPECT_NE(added.error().find("ICoreWebView2StateChangedEventHandler"), std::string::npos) << added.error();
    EXPECT_NE(added.error().find(web_view_error(answer)), std::string::npos) << added.error();
    // The handler the web view did not take is gone with the registration.
    EXPECT_EQ(captured.use_count(), 1);
    EXPECT_EQ(*captured, 0);
  }
}

TEST(EventRegistration, AnAcceptedRegistrationGivesItsTokenAndAHandlerOfTheEventsOwnInterface) {
  FakeOperation operation;
  ICoreWebView2DownloadOperation* seen = nullptr;
  const auto sender = reinterpret_cast<ICoreWebView2DownloadOperation*>(&operation);
  const auto added = add_event_handler(&operation, &FakeOperation::add_StateChanged,
                                       [&seen](ICoreWebView2DownloadOperation* changed, IUnknown*) -> HRESULT {
                                         seen = changed;
                                         return S_OK;
                                       });
  ASSERT_TRUE(added) << added.error();
  EXPECT_EQ(added->value, 42);
  ASSERT_TRUE(operation.registered);
  EXPECT_TRUE(operation.registered.as<IUnknown>(IID_ICoreWebView2StateChangedEventHandler));
  EXPECT_FALSE(operation.registered.as<IUnknown>(IID_ICoreWebView2ProcessFailedEventHandler));
  EXPECT_EQ(operation.registered->Invoke(sender, nullptr), S_OK);
  EXPECT_EQ(seen, sender);
}

} // namespace
} // namespace desktop::win32
