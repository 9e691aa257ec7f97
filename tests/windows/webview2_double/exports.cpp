// The loader's entry point, as WebView2Loader.dll exports it, and the checks at the end of the process.
#include "control.hpp"
#include "notification_area.hpp"
#include "toast_system.hpp"
#include "objects.hpp"

using namespace webview2_double;

extern "C" __declspec(dllexport) HRESULT STDAPICALLTYPE CreateCoreWebView2EnvironmentWithOptions(
    PCWSTR browser_folder, PCWSTR user_data_folder, ICoreWebView2EnvironmentOptions* options,
    ICoreWebView2CreateCoreWebView2EnvironmentCompletedHandler* handler) {
  // The order counts here: control::start further down wants the UI thread, so the queue and the
  // thread check come before it.
  start_ui_queue();
  watch_string_frees();
  check_thread("CreateCoreWebView2EnvironmentWithOptions");
  notification_area::watch();
  toast_system::watch();
  std::string error;
  // Starting the channel also fills failure_modes(), which the tests below and the posted
  // completion read. A list that cannot be read ends the call here, before a handler is kept.
  if (!control::start(error)) {
    fail(error);
    return E_FAIL;
  }
  record({{"call", "CreateCoreWebView2EnvironmentWithOptions"},
          {"browser_folder", browser_folder ? json(narrow(browser_folder)) : json(nullptr)},
          {"user_data_folder", user_data_folder ? json(narrow(user_data_folder)) : json(nullptr)},
          {"options", options != nullptr}});
  // Refused after the call was recorded, so the log shows the attempt too.
  if (!handler) return E_POINTER;
  // What the loader answers when no WebView2 Runtime is installed.
  if (failure_modes().no_runtime) return HRESULT_FROM_WIN32(ERROR_FILE_NOT_FOUND);
  // ... and when the user data folder cannot be used.
  if (failure_modes().environment_sync) return E_ACCESSDENIED;
  Ref<ICoreWebView2CreateCoreWebView2EnvironmentCompletedHandler> done =
      Ref<ICoreWebView2CreateCoreWebView2EnvironmentCompletedHandler>::ref(handler);
  // The folder is copied, as the caller's string need not outlive this call. Null becomes empty,
  // for which Environment keeps no file.
  post([done, folder = std::wstring(user_data_folder ? user_data_folder : L"")] {
    RaisingEvent raising("CreateCoreWebView2EnvironmentWithOptions' completion");
    if (failure_modes().environment_async) {
      done->Invoke(HRESULT_FROM_WIN32(ERROR_INVALID_STATE), nullptr);
      return;
    }
    // This reference ends with the lambda; a handler that wants the environment longer takes its
    // own.
    Ref<Environment> environment(new Environment(folder));
    done->Invoke(S_OK, environment.get());
  });
  return S_OK;
}

BOOL WINAPI DllMain(HINSTANCE, DWORD reason, LPVOID) {
  if (reason == DLL_PROCESS_DETACH) check_at_exit();
  return TRUE;
}
