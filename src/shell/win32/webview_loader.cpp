/*
 * Finds the WebView2 loader DLL beside the executable, takes its one entry point and uses it to
 * start creating the web view environment. A loader object comes only from a successful load, so
 * its function pointer is set before create_environment can call it. Creation is asynchronous: an
 * immediate failure and the later completion both go through one shared callback. Failures travel
 * as text, the web view's own with their HRESULT code.
 */
#include "shell/win32/webview_loader.hpp"

#include "desktop/platform.hpp"
#include "platform/windows/win_text.hpp"

#include <shlobj.h>

#include <cstdio>
#include <utility>

namespace desktop::win32 {

namespace {

constexpr const wchar_t* loader_name = L"WebView2Loader.dll";
// Where users get the runtime the loader finds none of.
constexpr const char* runtime_download_address = "https://developer.microsoft.com/microsoft-edge/webview2/";

// An HRESULT as the system writes it: 0x and eight upper-case hexadecimal digits.
std::string code_of(HRESULT result) {
  char code[16];
  // The cast matches %lX and prints the bit pattern: E_FAIL gives 0x80004005, ten characters that
  // fit with their terminator.
  std::snprintf(code, sizeof code, "0x%08lX", static_cast<unsigned long>(result));
  return code;
}

} // namespace

std::string web_view_error(HRESULT result) {
  return platform::system_error_text(static_cast<unsigned long>(result)) + " (" + code_of(result) + ")";
}

std::expected<WebViewLoader, std::string> WebViewLoader::load() {
  const auto executable = platform::executable_path();
  if (!executable) return std::unexpected(std::string("the executable's folder is unknown"));
  // By full path: the DLL shipped beside the executable, never one found on the search path.
  const std::filesystem::path path = executable->parent_path() / loader_name;
  HMODULE module = LoadLibraryExW(path.c_str(), nullptr, LOAD_WITH_ALTERED_SEARCH_PATH);
  if (!module)
    return std::unexpected("the WebView2 loader " + platform::narrow(path.wstring()) +
                           " could not be loaded: " + platform::system_error_text(GetLastError()));
  auto create = reinterpret_cast<CreateEnvironment>(
      reinterpret_cast<void*>(GetProcAddress(module, "CreateCoreWebView2EnvironmentWithOptions")));
  if (!create) {
    // Read before FreeLibrary, which may overwrite the thread's last error.
    const std::string reason = platform::system_error_text(GetLastError());
    FreeLibrary(module);
    return std::unexpected("the WebView2 loader has no CreateCoreWebView2EnvironmentWithOptions: " + reason);
  }
  // The module is not freed here because the pointer leads into it; copies of the loader share
  // that pointer.
  return WebViewLoader(create);
}

void WebViewLoader::create_environment(
    const std::filesystem::path& folder,
    std::function<void(std::expected<ComPtr<ICoreWebView2Environment>, std::string>)> done) {
  // Called once, whichever way the result arrives.
  auto shared_done = std::make_shared<decltype(done)>(
      [done = std::move(done), called = false](std::expected<ComPtr<ICoreWebView2Environment>, std::string> result) mutable {
        // The flag is set before done runs, so a second result is dropped even if it arrives
        // during that call.
        if (std::exchange(called, true)) return;
        done(std::move(result));
      });
  auto handler = make_handler<ICoreWebView2CreateCoreWebView2EnvironmentCompletedHandler, HRESULT,
                              ICoreWebView2Environment*>(
      IID_ICoreWebView2CreateCoreWebView2EnvironmentCompletedHandler,
      [shared_done](HRESULT result, ICoreWebView2Environment* environment) -> HRESULT {
        // A success code without an environment is reported as E_FAIL, as the text for S_OK would
        // describe a success.
        if (FAILED(result) || !environment) (*shared_done)(std::unexpected(web_view_error(FAILED(result) ? result : E_FAIL)));
        else (*shared_done)(ComPtr<ICoreWebView2Environment>::ref(environment));
        return S_OK;
      });
  // When this succeeds nothing is reported yet: the handler delivers the result, so whatever done
  // captures must live until then.
  const HRESULT started = m_create(nullptr, folder.c_str(), nullptr, handler.get());
  if (started == HRESULT_FROM_WIN32(ERROR_FILE_NOT_FOUND))
    (*shared_done)(std::unexpected("the Microsoft Edge WebView2 Runtime is not installed; get it from " +
                                   std::string(runtime_download_address) + " (" + code_of(started) + ")"));
  else if (FAILED(started)) (*shared_done)(std::unexpected(web_view_error(started)));
}

// Only the local application data folder is created if missing; the app_id folder is just named
// here.
std::expected<std::filesystem::path, std::string> user_data_folder(std::string_view app_id) {
  PWSTR local = nullptr;
  const HRESULT result = SHGetKnownFolderPath(FOLDERID_LocalAppData, KF_FLAG_CREATE, nullptr, &local);
  if (FAILED(result)) {
    // The shell requires this release after a failure too; a null pointer is harmless.
    CoTaskMemFree(local);
    return std::unexpected(platform::system_error_text(static_cast<unsigned long>(result)));
  }
  std::filesystem::path folder(local);
  CoTaskMemFree(local);
  return folder / platform::widen(app_id);
}

} // namespace desktop::win32
