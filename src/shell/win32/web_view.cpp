#include "shell/win32/web_view.hpp"

#include "desktop/config.hpp"
#include "platform/windows/win_text.hpp"
#include "shell/common/bridge_script.hpp"
#include "shell/win32/bridge_channel.hpp"
#include "shell/win32/crash_recovery.hpp"
#include "shell/win32/document_scripts.hpp"
#include "shell/win32/downloads.hpp"
#include "shell/win32/event_support.hpp"
#include "shell/win32/navigation.hpp"
#include "shell/win32/notifications.hpp"
#include "shell/win32/page_loads.hpp"
#include "shell/win32/page_scheme.hpp"
#include "shell/win32/permissions.hpp"
#include "shell/win32/profile_permissions.hpp"
#include "shell/win32/resources.hpp"
#include "shell/win32/responsiveness.hpp"

#include <shlwapi.h>

#include <algorithm>
#include <iostream>
#include <memory>
#include <string>
#include <utility>
#include <vector>

namespace desktop::win32 {

namespace {

// What older runtimes lack (the later settings interfaces) stays as the runtime has it.
void apply_application_settings(const ComPtr<ICoreWebView2Settings>& settings, bool local) {
  // The zoom keys are off in every window (put_IsZoomControlEnabled): so is the pinch.
  if (auto pinch = settings.as<ICoreWebView2Settings5>(IID_ICoreWebView2Settings5))
    pinch->put_IsPinchZoomEnabled(FALSE);
  if (!local) return;
  // The local windows are the application's own: no reload, print, find or history keys, and no
  // browser menu on a right click.
  settings->put_AreDefaultContextMenusEnabled(FALSE);
  if (auto keys = settings.as<ICoreWebView2Settings3>(IID_ICoreWebView2Settings3))
    keys->put_AreBrowserAcceleratorKeysEnabled(FALSE);
}

// The response the web view gets for `answer`; empty when it could not be made.
ComPtr<ICoreWebView2WebResourceResponse> make_response(ICoreWebView2Environment* environment,
                                                       const LocalResponse& answer) {
  ComPtr<IStream> body;
  if (!answer.body.empty()) {
    *body.put() = SHCreateMemStream(reinterpret_cast<const BYTE*>(answer.body.data()),
                                    static_cast<UINT>(answer.body.size()));
    if (!body) return {};
  }
  ComPtr<ICoreWebView2WebResourceResponse> response;
  if (FAILED(environment->CreateWebResourceResponse(body.get(), answer.status, platform::widen(answer.reason).c_str(),
                                                    platform::widen(answer.headers).c_str(), response.put())))
    return {};
  return response;
}

// The packed pages and the error page, answered by the shell for the local host name. A request the
// shell leaves without a response goes on to the network (the runtime completes it with a response
// only if one is set), where nobody may answer for the local pages: whatever fails on the way, the
// request gets at least an empty 500.
Status connect_page_scheme(ShellWindow& window, ICoreWebView2Environment* environment) {
  for (const auto& filter : local_origin_filters())
    if (const HRESULT added = window.view->AddWebResourceRequestedFilter(platform::widen(filter).c_str(),
                                                                         COREWEBVIEW2_WEB_RESOURCE_CONTEXT_ALL);
        FAILED(added))
      return std::unexpected("the web view refused the local pages' filter: " + web_view_error(added));
  return on_event(window, window.view.get(), &ICoreWebView2::add_WebResourceRequested,
                  [environment = ComPtr<ICoreWebView2Environment>::ref(environment)](
                      ShellWindow& target, ICoreWebView2WebResourceRequestedEventArgs* args) {
                    static const LocalResponse failed{500, "Internal Server Error", "", ""};
                    ComPtr<ICoreWebView2WebResourceRequest> request;
                    LPWSTR raw = nullptr;
                    const bool read = SUCCEEDED(args->get_Request(request.put())) && request &&
                                      SUCCEEDED(request->get_Uri(&raw)) && raw;
                    const std::string uri = take_string(raw);
                    Win32Shell* shell = target.shell;
                    const LocalResponse answer =
                        !read ? failed
                        : target.navigation.error_page_pending && uri == error_page_address()
                            ? error_page_response(target.error_page, sha256_source(resources::error_countdown))
                            : local_origin_response(shell->setup().context.packed_pages, uri,
                                                    shell->content_security_policy());
                    auto response = make_response(environment.get(), answer);
                    if (!response) response = make_response(environment.get(), failed);
                    if (!response || FAILED(args->put_Response(response.get())))
                      std::cerr << "Quorvale desktop: a request for the local pages could not be answered" << std::endl;
                  });
}

Status connect_full_screen(ShellWindow& window) {
  return on_event(window, window.view.get(), &ICoreWebView2::add_ContainsFullScreenElementChanged,
                  [](ShellWindow& target, IUnknown*) {
                    BOOL full_screen = FALSE;
                    target.view->get_ContainsFullScreenElement(&full_screen);
                    target.native->set_full_screen(full_screen != FALSE);
                  });
}

// Every handler of the window's web view, feature by feature; the first that cannot be attached is
// the web view's failure.
Status connect_hooks(ShellWindow& window, ICoreWebView2Environment* environment) {
  if (auto connected = connect_navigation(window); !connected) return connected;
  if (auto connected = connect_page_loads(window); !connected) return connected;
  if (window.local)
    if (auto connected = connect_bridge_channel(window); !connected) return connected;
  for (const auto& connect :
       {connect_downloads, connect_permissions, connect_notifications, connect_crash_recovery, connect_responsiveness,
        connect_full_screen})
    if (auto connected = connect(window); !connected) return connected;
  return connect_page_scheme(window, environment);
}

} // namespace

void take_window_background(ShellWindow& window) {
  if (auto colours = window.controller.as<ICoreWebView2Controller2>(IID_ICoreWebView2Controller2)) {
    const COLORREF colour = window.native->colours().background;
    colours->put_DefaultBackgroundColor(COREWEBVIEW2_COLOR{255, GetRValue(colour), GetGValue(colour), GetBValue(colour)});
  }
}

void Win32Shell::make_web_view(ShellWindow& window) {
  const std::string label = window.label;
  HWND handle = window.native->handle();
  // A completion of an earlier request (made before the browser process was lost) may come after
  // the web view was asked for again: only the latest request's completion counts.
  const unsigned attempt = ++window.web_view_attempt;
  auto done = make_handler<ICoreWebView2CreateCoreWebView2ControllerCompletedHandler, HRESULT,
                           ICoreWebView2Controller*>(
      IID_ICoreWebView2CreateCoreWebView2ControllerCompletedHandler,
      [this, label, handle, attempt](HRESULT result, ICoreWebView2Controller* controller) -> HRESULT {
        if (m_session_ending) {
          close_later(controller);
          return S_OK;
        }
        ShellWindow* target = find(label);
        // The window may have closed meanwhile, another with its label taken its place, or its web
        // view been asked for again.
        const bool same = target && target->native && target->native->handle() == handle &&
                          target->web_view_attempt == attempt;
        // ERROR_INVALID_STATE is the runtime's passing failure (seen after it was ended by force):
        // worth one more try before the window goes.
        if (FAILED(result) && same && result == HRESULT_FROM_WIN32(ERROR_INVALID_STATE) &&
            !std::exchange(target->web_view_retried, true)) {
          close_later(controller);
          ui().post([this, label, handle] {
            ShellWindow* again = find(label);
            if (again && again->native && again->native->handle() == handle && !again->controller)
              make_web_view(*again);
          });
          return S_OK;
        }
        if (FAILED(result) || !controller || !same) {
          close_later(controller);
          if (same) web_view_failed(label, handle, web_view_error(FAILED(result) ? result : E_FAIL));
          return S_OK;
        }
        web_view_ready(*target, ComPtr<ICoreWebView2Controller>::ref(controller));
        return S_OK;
      });
  const HRESULT started = m_environment->CreateCoreWebView2Controller(handle, done.get());
  if (FAILED(started)) web_view_failed(label, handle, web_view_error(started));
}

void Win32Shell::close_later(ICoreWebView2Controller* controller) {
  if (!controller) return;
  m_closing.push_back(ComPtr<ICoreWebView2Controller>::ref(controller));
  ui().post([this] { close_unused_controllers(); });
}

void Win32Shell::close_unused_controllers() {
  // Taken from the list first: Close's nested loop may add to it.
  auto closing = std::move(m_closing);
  m_closing.clear();
  for (auto& controller : closing) controller->Close();
}

void Win32Shell::web_view_failed(const std::string& label, HWND handle, const std::string& reason) {
  // Reported from the UI queue, outside the web view's handler that learnt of it.
  ui().post([this, label, handle, reason] {
    if (m_session_ending) return;
    ShellWindow* target = find(label);
    if (!target || !target->native || target->native->handle() != handle) return;
    const auto& startup = setup().context.windows;
    const bool startup_window =
        std::ranges::any_of(startup, [&](const WindowDescription& d) { return d.label == label; });
    if (startup_window) return startup_failed("no web view for window " + label + ": " + reason);
    // Gone without asking the close policy: the window did not fail by the user's choice. The update
    // prompt is work the user did not ask for: it goes silently, the other windows as they were.
    if (label == labels::update) {
      DestroyWindow(handle);
      return;
    }
    std::cerr << "Quorvale desktop: no web view for window " << label << ": " << reason << std::endl;
    DestroyWindow(handle);
    // The core shows the failure on the start page, with its retry.
    if (setup().on_window_failed) setup().on_window_failed();
  });
}

void Win32Shell::web_view_ready(ShellWindow& window, ComPtr<ICoreWebView2Controller> controller) {
  window.controller = std::move(controller);
  if (const HRESULT got = window.controller->get_CoreWebView2(window.view.put()); FAILED(got) || !window.view)
    return web_view_failed(window.label, window.native->handle(), web_view_error(FAILED(got) ? got : E_NOINTERFACE));
  RECT client{};
  GetClientRect(window.native->handle(), &client);
  window.controller->put_Bounds(client);
  window.controller->put_IsVisible(IsWindowVisible(window.native->handle()));
  // In dark mode or high contrast the web view's own white does not flash up before a page paints.
  if (!window.native->default_colours()) take_window_background(window);

  ComPtr<ICoreWebView2Settings> settings;
  if (const HRESULT got = window.view->get_Settings(settings.put()); FAILED(got) || !settings)
    return web_view_failed(window.label, window.native->handle(), web_view_error(FAILED(got) ? got : E_NOINTERFACE));
  settings->put_IsZoomControlEnabled(FALSE);
  settings->put_AreDevToolsEnabled(FALSE);
  settings->put_AreHostObjectsAllowed(FALSE);
  // Only the local windows talk to the native side.
  settings->put_IsWebMessageEnabled(window.local ? TRUE : FALSE);
  apply_application_settings(settings, window.local);

  std::vector<std::string> scripts;
  if (window.local) scripts.push_back(m_bridge_script);
  for (const auto& script : window.init_scripts) scripts.push_back(top_level_only(script));
  // A web view without one of its handlers would let through what the client must decide: it failed.
  if (auto connected = connect_hooks(window, m_environment.get()); !connected)
    return web_view_failed(window.label, window.native->handle(), connected.error());
  // The first page loads once every script is registered: the start page calls the bridge at once.
  // A script that cannot be registered leaves the window without its bridge: its web view failed.
  struct Registration {
    std::size_t left = 0;
    bool failed = false;
  };
  // A web application's first page also waits for the profile's permissions, set from the client's
  // decisions: a page that loaded before would still find the grant the user took back.
  const bool aligns_permissions = !window.trusted_origin.empty();
  auto registration =
      std::make_shared<Registration>(Registration{scripts.size() + (aligns_permissions ? 2 : 1), false});
  const auto script_registered = [this, label = window.label, view = window.view.get(),
                                  handle = window.native->handle(), registration](HRESULT result) {
    if (registration->failed) return;
    if (FAILED(result)) {
      registration->failed = true;
      return web_view_failed(label, handle, "a start-up script could not be registered: " + web_view_error(result));
    }
    if (--registration->left > 0) return;
    if (ShellWindow* target = find(label); target && target->view.get() == view)
      view->Navigate(platform::widen(target->pending_address).c_str());
  };
  for (const auto& script : scripts) {
    auto added = make_handler<ICoreWebView2AddScriptToExecuteOnDocumentCreatedCompletedHandler, HRESULT, LPCWSTR>(
        IID_ICoreWebView2AddScriptToExecuteOnDocumentCreatedCompletedHandler,
        [script_registered](HRESULT result, LPCWSTR) -> HRESULT {
          script_registered(result);
          return S_OK;
        });
    if (const HRESULT started = window.view->AddScriptToExecuteOnDocumentCreated(platform::widen(script).c_str(),
                                                                                 added.get());
        FAILED(started))
      script_registered(started);
  }
  if (aligns_permissions) align_profile_permissions(window, [script_registered] { script_registered(S_OK); });
  script_registered(S_OK);
  if (window.native->takes_focus() && GetForegroundWindow() == window.native->handle())
    window.controller->MoveFocus(COREWEBVIEW2_MOVE_FOCUS_REASON_PROGRAMMATIC);
}

} // namespace desktop::win32
