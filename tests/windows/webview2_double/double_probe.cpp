// Plants each violation the double's checks must catch, as a shell could commit it:
//   double_probe.exe MODE   (beside the double under the loader's name)
// MODE: clean, off_thread, close_in_event, closed_call, leak, unclosed, released, not_implemented,
// string_kept, deferral_open, loop_in_event, close_in_completion, close_pumps.
// The double's log beside it must then hold the matching failure line (clean: none). close_pumps
// ends with status 4 when Close returned before a message posted ahead of it was dispatched.
#include "shell/win32/com_ptr.hpp"

#include <WebView2.h>

#include <cstdlib>
#include <string>
#include <thread>

using desktop::win32::ComPtr;
using desktop::win32::make_handler;

namespace {

using Create = HRESULT(STDAPICALLTYPE*)(PCWSTR, PCWSTR, ICoreWebView2EnvironmentOptions*,
                                        ICoreWebView2CreateCoreWebView2EnvironmentCompletedHandler*);

std::string mode;
int status = 0;
bool pumped = false; // the message posted before Close was dispatched
constexpr UINT finish_message = WM_APP, ready_message = WM_APP + 1, pumped_message = WM_APP + 2;
ComPtr<ICoreWebView2Environment> environment;
ComPtr<ICoreWebView2Controller> controller;
ComPtr<ICoreWebView2> view;
HWND window = nullptr;

void finish() {
  if (mode == "close_pumps") PostMessageW(window, pumped_message, 0, 0);
  if (mode != "unclosed" && mode != "released" && controller) controller->Close();
  // Close's nested message loop has dispatched what was posted before it.
  if (mode == "close_pumps" && !pumped) status = 4;
  if (mode == "leak") environment->AddRef(); // a reference nobody gives back
  if (mode != "unclosed") {
    view.reset();
    controller.reset();
    environment.reset();
  }
  PostQuitMessage(0);
}

void ready() {
  if (mode == "off_thread") {
    std::thread([] {
      LPWSTR version = nullptr;
      environment->get_BrowserVersionString(&version);
      CoTaskMemFree(version);
    }).join();
  } else if (mode == "closed_call") {
    controller->Close();
    controller->put_IsVisible(TRUE);
  } else if (mode == "not_implemented") {
    view->GoBack();
  } else if (mode == "string_kept") {
    // The SDK: the caller frees the string with CoTaskMemFree.
    LPWSTR source = nullptr;
    view->get_Source(&source);
  } else if (mode == "deferral_open") {
    // A deferral taken and let go without Complete: the runtime would wait for it for ever.
    view->AddWebResourceRequestedFilter(L"*", COREWEBVIEW2_WEB_RESOURCE_CONTEXT_ALL);
    EventRegistrationToken token{};
    view->add_WebResourceRequested(
        make_handler<ICoreWebView2WebResourceRequestedEventHandler, ICoreWebView2*, ICoreWebView2WebResourceRequestedEventArgs*>(
            IID_ICoreWebView2WebResourceRequestedEventHandler,
            [](ICoreWebView2*, ICoreWebView2WebResourceRequestedEventArgs* args) -> HRESULT {
              ComPtr<ICoreWebView2Deferral> deferral;
              return args->GetDeferral(deferral.put());
            })
            .get(),
        &token);
    view->Navigate(L"https://example.test/");
    PostMessageW(window, finish_message, 0, 0);
    return;
  } else if (mode == "loop_in_event") {
    // A modal loop inside an event (a message box, a dialog) while the runtime has work queued.
    EventRegistrationToken token{};
    view->add_NavigationStarting(
        make_handler<ICoreWebView2NavigationStartingEventHandler, ICoreWebView2*, ICoreWebView2NavigationStartingEventArgs*>(
            IID_ICoreWebView2NavigationStartingEventHandler,
            [](ICoreWebView2*, ICoreWebView2NavigationStartingEventArgs*) -> HRESULT {
              view->ExecuteScript(L"1", nullptr);
              view->ExecuteScript(L"2", make_handler<ICoreWebView2ExecuteScriptCompletedHandler, HRESULT, LPCWSTR>(
                                            IID_ICoreWebView2ExecuteScriptCompletedHandler,
                                            [](HRESULT, LPCWSTR) -> HRESULT { return S_OK; })
                                            .get());
              MSG message;
              while (PeekMessageW(&message, nullptr, 0, 0, PM_REMOVE)) DispatchMessageW(&message);
              PostMessageW(window, finish_message, 0, 0);
              return S_OK;
            })
            .get(),
        &token);
    view->Navigate(L"https://example.test/");
    return;
  } else if (mode == "close_in_event") {
    EventRegistrationToken token{};
    view->add_NavigationStarting(
        make_handler<ICoreWebView2NavigationStartingEventHandler, ICoreWebView2*, ICoreWebView2NavigationStartingEventArgs*>(
            IID_ICoreWebView2NavigationStartingEventHandler,
            [](ICoreWebView2*, ICoreWebView2NavigationStartingEventArgs*) -> HRESULT {
              controller->Close();
              return S_OK;
            })
            .get(),
        &token);
    view->Navigate(L"https://example.test/");
    // The navigation's events come from the message loop; finish after them.
    PostMessageW(window, finish_message, 0, 0);
    return;
  }
  finish();
}

LRESULT CALLBACK procedure(HWND handle, UINT message, WPARAM wparam, LPARAM lparam) {
  if (message == finish_message) {
    finish();
    return 0;
  }
  if (message == ready_message) {
    ready();
    return 0;
  }
  if (message == pumped_message) {
    pumped = true;
    return 0;
  }
  return DefWindowProcW(handle, message, wparam, lparam);
}

} // namespace

int wmain(int argc, wchar_t** argv) {
  if (argc < 2) return 2;
  for (const wchar_t* c = argv[1]; *c; ++c) mode += static_cast<char>(*c);
  CoInitializeEx(nullptr, COINIT_APARTMENTTHREADED);
  HMODULE loader = LoadLibraryW(L"WebView2Loader.dll");
  if (!loader) return 3;
  auto create = reinterpret_cast<Create>(reinterpret_cast<void*>(GetProcAddress(loader, "CreateCoreWebView2EnvironmentWithOptions")));
  WNDCLASSW window_class{};
  window_class.lpfnWndProc = procedure;
  window_class.lpszClassName = L"DoubleProbe";
  RegisterClassW(&window_class);
  window = CreateWindowW(L"DoubleProbe", L"probe", WS_OVERLAPPEDWINDOW, 0, 0, 200, 200, nullptr, nullptr, nullptr, nullptr);
  create(nullptr, nullptr, nullptr,
         make_handler<ICoreWebView2CreateCoreWebView2EnvironmentCompletedHandler, HRESULT, ICoreWebView2Environment*>(
             IID_ICoreWebView2CreateCoreWebView2EnvironmentCompletedHandler,
             [](HRESULT, ICoreWebView2Environment* created) -> HRESULT {
               environment = ComPtr<ICoreWebView2Environment>::ref(created);
               return environment->CreateCoreWebView2Controller(
                   window,
                   make_handler<ICoreWebView2CreateCoreWebView2ControllerCompletedHandler, HRESULT, ICoreWebView2Controller*>(
                       IID_ICoreWebView2CreateCoreWebView2ControllerCompletedHandler,
                       [](HRESULT, ICoreWebView2Controller* made) -> HRESULT {
                         controller = ComPtr<ICoreWebView2Controller>::ref(made);
                         controller->get_CoreWebView2(view.put());
                         // Closed at once, inside the completion that brought it.
                         if (mode == "close_in_completion") {
                           controller->Close();
                           controller.reset();
                           PostMessageW(window, finish_message, 0, 0);
                           return S_OK;
                         }
                         // The rest runs from the message loop, outside the runtime's handlers.
                         PostMessageW(window, ready_message, 0, 0);
                         return S_OK;
                       })
                       .get());
             })
             .get());
  MSG message;
  while (GetMessageW(&message, nullptr, 0, 0) > 0) DispatchMessageW(&message);
  DestroyWindow(window);
  // As a process that ends without running its destructors.
  if (mode == "unclosed") std::_Exit(0);
  return status;
}
