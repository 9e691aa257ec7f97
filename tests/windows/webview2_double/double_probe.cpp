// Plants each violation the double's checks must catch, as a shell could commit it:
//   double_probe.exe MODE   (beside the double under the loader's name)
// MODE: clean, off_thread, close_in_event, closed_call, leak, unclosed, released, not_implemented,
// string_kept, deferral_open.
// The double's log beside it must then hold the matching failure line (clean: none).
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
ComPtr<ICoreWebView2Environment> environment;
ComPtr<ICoreWebView2Controller> controller;
ComPtr<ICoreWebView2> view;
HWND window = nullptr;

void finish() {
  if (mode != "unclosed" && mode != "released" && controller) controller->Close();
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
    PostMessageW(window, WM_APP, 0, 0);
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
    PostMessageW(window, WM_APP, 0, 0);
    return;
  }
  finish();
}

LRESULT CALLBACK procedure(HWND handle, UINT message, WPARAM wparam, LPARAM lparam) {
  if (message == WM_APP) {
    finish();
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
                         ready();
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
  return 0;
}
