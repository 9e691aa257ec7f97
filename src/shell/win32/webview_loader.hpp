// The WebView2 loader: WebView2Loader.dll from the executable's own folder (mingw-w64 cannot link
// the static loader), and the one web view environment all windows share.
#pragma once

#include "shell/win32/com_ptr.hpp"

#include <WebView2.h>

#include <expected>
#include <filesystem>
#include <functional>
#include <string>

namespace desktop::win32 {

class WebViewLoader {
public:
  // Loads the DLL; fails with a reason that names it when it is missing or unusable.
  static std::expected<WebViewLoader, std::string> load();

  // Starts creating the environment with its profile in `user_data_folder`; `done` gets the
  // environment or the web view's own reason for failing, on the UI thread.
  void create_environment(const std::filesystem::path& user_data_folder,
                          std::function<void(std::expected<ComPtr<ICoreWebView2Environment>, std::string>)> done);

private:
  using CreateEnvironment = HRESULT(STDAPICALLTYPE*)(PCWSTR, PCWSTR, ICoreWebView2EnvironmentOptions*,
                                                     ICoreWebView2CreateCoreWebView2EnvironmentCompletedHandler*);
  explicit WebViewLoader(CreateEnvironment create) : m_create(create) {}
  CreateEnvironment m_create; // the DLL stays loaded for the life of the process
};

// The web view's reason for a failed call, with its code.
std::string web_view_error(HRESULT result);

// The profile folder: the application identifier under the user's local application data.
std::expected<std::filesystem::path, std::string> user_data_folder(std::string_view app_id);

} // namespace desktop::win32
