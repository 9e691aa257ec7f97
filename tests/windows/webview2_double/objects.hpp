// The double's COM objects: the environment, controllers, web views and their settings, and the
// argument objects of the events it raises. Each derives from the generated stubs (every method
// it does not override answers E_NOTIMPL with a failure line) and is tracked until its last
// Release. All of it lives on the UI thread.
#pragma once

#include "runtime.hpp"
#include "webview2_stubs.hpp"

#include <functional>
#include <map>
#include <optional>
#include <string>
#include <vector>

namespace webview2_double {

class WebView;
class Controller;
// Whether the environment the shell received is still alive.
bool& environment_alive();

// An owning pointer to one of the double's own objects, or to one of the shell's handlers.
template <class T>
class Ref {
public:
  Ref() = default;
  explicit Ref(T* adopted) : m_pointer(adopted) {}
  Ref(const Ref& other) : m_pointer(other.m_pointer) {
    if (m_pointer) m_pointer->AddRef();
  }
  Ref& operator=(Ref other) {
    std::swap(m_pointer, other.m_pointer);
    return *this;
  }
  ~Ref() { reset(); }
  static Ref ref(T* pointer) {
    if (pointer) pointer->AddRef();
    return Ref(pointer);
  }
  void reset() {
    if (m_pointer) std::exchange(m_pointer, nullptr)->Release();
  }
  T* get() const { return m_pointer; }
  T* operator->() const { return m_pointer; }
  explicit operator bool() const { return m_pointer != nullptr; }

private:
  T* m_pointer = nullptr;
};

// The failure modes a test asks for (QUORVALE_DOUBLE_FAIL at start, the "fail" command later).
struct FailureModes {
  bool no_runtime = false;           // CreateCoreWebView2EnvironmentWithOptions fails at once
  bool environment_async = false;    // ... or through its completion handler
  int controller_sync = 0;           // the n-th controller's creation fails at once (0: none)
  int controller_async = 0;          // ... or through its completion handler (0x800700AA, a lasting cause)
  int controller_passing = 0;        // ... through its completion handler with 0x8007139F (a passing one)
  bool no_webview_4 = false;         // web views answer no ICoreWebView2_4 (an older runtime)
  bool scripts_fail = false;         // registering a document-created script fails
  bool no_webview_24 = false;        // web views answer no ICoreWebView2_24 (no NotificationReceived)
  bool environment_sync = false;     // environment creation refused at once, for another reason
  int no_core_webview = 0;           // the n-th controller gives no web view (get_CoreWebView2 fails)
  int no_settings = 0;               // the n-th web view gives no settings (get_Settings fails)
  bool scripts_fail_sync = false;    // registering a document-created script is refused at once
  int controller_late = 0;           // the n-th controller arrives only on the "release_controllers" command
  bool no_navigation_status = false; // navigations complete without the version 2 arguments (an older runtime)
  int responses_fail = 0;            // the next n CreateWebResourceResponse calls fail (E_OUTOFMEMORY)
  bool no_profile_permissions = false; // the profile answers no ICoreWebView2Profile4 (an older runtime)
  bool profile_permissions_fail = false; // SetPermissionState completes with E_FAIL and changes nothing
};
// The completions of controllers held back by controller_late, run by "release_controllers": with
// the controller (S_OK), or with the failure the runtime reports for a request it could not serve.
std::vector<std::function<void(HRESULT)>>& held_controllers();
FailureModes& failure_modes();
// Parses "mode[:n],..." into the modes; false with a reason for an unknown mode.
bool parse_failure_modes(const std::string& text, std::string& error);

// Event handlers of one event in registration order, each held with a reference.
class HandlerList {
public:
  ~HandlerList() { clear(); }
  void add(IUnknown* handler, EventRegistrationToken* token);
  bool remove(EventRegistrationToken token);
  void clear();
  std::size_t size() const { return m_entries.size(); }
  // Invokes each handler registered when raising starts; a handler's failure code is recorded.
  template <class Handler, class... Args>
  int raise(const char* event, Args... args) {
    std::vector<Ref<IUnknown>> handlers;
    for (auto& entry : m_entries) handlers.push_back(Ref<IUnknown>::ref(entry.second));
    RaisingEvent raising(event);
    for (auto& handler : handlers) {
      const HRESULT result = static_cast<Handler*>(handler.get())->Invoke(args...);
      if (FAILED(result)) record({{"call", "handler failed"}, {"event", event}, {"result", result}});
    }
    return static_cast<int>(handlers.size());
  }

private:
  std::vector<std::pair<INT64, IUnknown*>> m_entries;
};

class Deferral final : public ICoreWebView2Deferral_Stubs<>, public Tracked {
public:
  Deferral() : Tracked("Deferral") {}
  WEBVIEW2_DOUBLE_IUNKNOWN(ICoreWebView2Deferral, &IID_ICoreWebView2Deferral)
  HRESULT STDMETHODCALLTYPE Complete() override;
  bool completed = false;
  std::function<void()> on_complete; // what the runtime does once the event's deferral completes
  DeferralRecord* tracking = record_deferral(); // checked at exit
};

// Hands out at most one deferral per event and says whether it is still open.
struct Deferrable {
  Ref<Deferral> deferral;
  HRESULT take(ICoreWebView2Deferral** out);
  json state() const;
};

class Environment final : public ICoreWebView2Environment_Stubs<>, public Tracked {
public:
  // The profile lives in `data_folder` (the user data folder the host named; empty: none kept).
  explicit Environment(std::wstring data_folder);
  ~Environment() override { environment_alive() = false; }
  WEBVIEW2_DOUBLE_IUNKNOWN(ICoreWebView2Environment, &IID_ICoreWebView2Environment)
  HRESULT STDMETHODCALLTYPE CreateCoreWebView2Controller(
      HWND parent, ICoreWebView2CreateCoreWebView2ControllerCompletedHandler* handler) override;
  HRESULT STDMETHODCALLTYPE CreateWebResourceResponse(IStream* content, int status, LPCWSTR reason, LPCWSTR headers,
                                                      ICoreWebView2WebResourceResponse** response) override;
  HRESULT STDMETHODCALLTYPE get_BrowserVersionString(LPWSTR* version) override;
  HRESULT STDMETHODCALLTYPE add_NewBrowserVersionAvailable(ICoreWebView2NewBrowserVersionAvailableEventHandler* handler,
                                                           EventRegistrationToken* token) override;
  HRESULT STDMETHODCALLTYPE remove_NewBrowserVersionAvailable(EventRegistrationToken token) override;

  // The browser process ended: every web view of the environment is closed by the runtime.
  bool lost = false;
  // The permission states saved in the profile (origin and kind), as a request with SavesInProfile
  // left TRUE or SetPermissionState saves them. They persist across runs: kept in a file of the
  // double's own in the user data folder, read when the environment is made.
  using PermissionKey = std::pair<std::string, int>;
  const std::map<PermissionKey, COREWEBVIEW2_PERMISSION_STATE>& saved_permissions() const { return m_saved; }
  // Saves a state (DEFAULT erases it) and writes the file.
  void save_permission(const PermissionKey& key, COREWEBVIEW2_PERMISSION_STATE state);

private:
  std::wstring permissions_file() const;
  HandlerList m_new_version;
  std::wstring m_data_folder;
  std::map<PermissionKey, COREWEBVIEW2_PERMISSION_STATE> m_saved;
};

// The web view's profile (ICoreWebView2_13::get_Profile), up to ICoreWebView2Profile4: the
// permission states of the environment's profile.
class Profile final : public ICoreWebView2Profile4_Stubs<>, public Tracked {
public:
  explicit Profile(Environment* environment) : Tracked("Profile"), m_environment(Ref<Environment>::ref(environment)) {}
  WEBVIEW2_DOUBLE_IUNKNOWN(ICoreWebView2Profile4, &IID_ICoreWebView2Profile, &IID_ICoreWebView2Profile2,
                           &IID_ICoreWebView2Profile3, &IID_ICoreWebView2Profile4)
  bool answers(REFIID iid) const override;
  HRESULT STDMETHODCALLTYPE SetPermissionState(COREWEBVIEW2_PERMISSION_KIND kind, LPCWSTR origin,
                                               COREWEBVIEW2_PERMISSION_STATE state,
                                               ICoreWebView2SetPermissionStateCompletedHandler* handler) override;

private:
  Ref<Environment> m_environment;
};

// The settings up to ICoreWebView2Settings5: each put_ is journalled, and the values set are read
// back by the tests ("settings" in a view's description).
class Settings final : public ICoreWebView2Settings5_Stubs<>, public Tracked {
public:
  explicit Settings(WebView* view) : Tracked("Settings"), m_view(view) {}
  WEBVIEW2_DOUBLE_IUNKNOWN(ICoreWebView2Settings5, &IID_ICoreWebView2Settings, &IID_ICoreWebView2Settings2,
                           &IID_ICoreWebView2Settings3, &IID_ICoreWebView2Settings4, &IID_ICoreWebView2Settings5)
#define WEBVIEW2_DOUBLE_SETTING(Name, Default)                                                                    \
  HRESULT STDMETHODCALLTYPE get_##Name(BOOL* value) override { return get(#Name, Default, value); }              \
  HRESULT STDMETHODCALLTYPE put_##Name(BOOL value) override { return put(#Name, value); }
  WEBVIEW2_DOUBLE_SETTING(IsScriptEnabled, TRUE)
  WEBVIEW2_DOUBLE_SETTING(IsWebMessageEnabled, TRUE)
  WEBVIEW2_DOUBLE_SETTING(AreDefaultScriptDialogsEnabled, TRUE)
  WEBVIEW2_DOUBLE_SETTING(IsStatusBarEnabled, TRUE)
  WEBVIEW2_DOUBLE_SETTING(AreDevToolsEnabled, TRUE)
  WEBVIEW2_DOUBLE_SETTING(AreDefaultContextMenusEnabled, TRUE)
  WEBVIEW2_DOUBLE_SETTING(AreHostObjectsAllowed, TRUE)
  WEBVIEW2_DOUBLE_SETTING(IsZoomControlEnabled, TRUE)
  WEBVIEW2_DOUBLE_SETTING(IsBuiltInErrorPageEnabled, TRUE)
  WEBVIEW2_DOUBLE_SETTING(AreBrowserAcceleratorKeysEnabled, TRUE)
  WEBVIEW2_DOUBLE_SETTING(IsPinchZoomEnabled, TRUE)
#undef WEBVIEW2_DOUBLE_SETTING
  bool value(const std::string& name, bool fallback) const;
  json values() const;

private:
  HRESULT get(const char* name, BOOL fallback, BOOL* value);
  HRESULT put(const char* name, BOOL value);
  WebView* m_view; // owns these settings
  std::map<std::string, bool> m_values;
};

class WebResourceResponse final : public ICoreWebView2WebResourceResponse_Stubs<>, public Tracked {
public:
  WebResourceResponse() : Tracked("WebResourceResponse") {}
  WEBVIEW2_DOUBLE_IUNKNOWN(ICoreWebView2WebResourceResponse, &IID_ICoreWebView2WebResourceResponse)
  HRESULT STDMETHODCALLTYPE get_Content(IStream** content) override;
  HRESULT STDMETHODCALLTYPE put_Content(IStream* content) override;
  HRESULT STDMETHODCALLTYPE get_StatusCode(int* status) override;
  HRESULT STDMETHODCALLTYPE put_StatusCode(int status) override;
  HRESULT STDMETHODCALLTYPE get_ReasonPhrase(LPWSTR* reason) override;
  HRESULT STDMETHODCALLTYPE put_ReasonPhrase(LPCWSTR reason) override;
  json describe() const; // status, reason, headers and the whole body
  Ref<IStream> content;
  int status = 200;
  std::wstring reason;
  std::string headers;
};

class WebView final : public ICoreWebView2_24_Stubs<>, public Tracked {
public:
  WebView(int number, Environment* environment);
  ~WebView() override;
  WEBVIEW2_DOUBLE_IUNKNOWN(ICoreWebView2_24, &IID_ICoreWebView2, &IID_ICoreWebView2_2, &IID_ICoreWebView2_3,
                           &IID_ICoreWebView2_4, &IID_ICoreWebView2_5, &IID_ICoreWebView2_6, &IID_ICoreWebView2_7,
                           &IID_ICoreWebView2_8, &IID_ICoreWebView2_9, &IID_ICoreWebView2_10, &IID_ICoreWebView2_11,
                           &IID_ICoreWebView2_12, &IID_ICoreWebView2_13, &IID_ICoreWebView2_14, &IID_ICoreWebView2_15,
                           &IID_ICoreWebView2_16, &IID_ICoreWebView2_17, &IID_ICoreWebView2_18, &IID_ICoreWebView2_19,
                           &IID_ICoreWebView2_20, &IID_ICoreWebView2_21, &IID_ICoreWebView2_22, &IID_ICoreWebView2_23,
                           &IID_ICoreWebView2_24)
  bool answers(REFIID iid) const override;

  HRESULT STDMETHODCALLTYPE get_Settings(ICoreWebView2Settings** settings) override;
  HRESULT STDMETHODCALLTYPE get_Profile(ICoreWebView2Profile** profile) override;
  HRESULT STDMETHODCALLTYPE get_Source(LPWSTR* uri) override;
  HRESULT STDMETHODCALLTYPE Navigate(LPCWSTR uri) override;
  HRESULT STDMETHODCALLTYPE AddScriptToExecuteOnDocumentCreated(
      LPCWSTR script, ICoreWebView2AddScriptToExecuteOnDocumentCreatedCompletedHandler* handler) override;
  HRESULT STDMETHODCALLTYPE RemoveScriptToExecuteOnDocumentCreated(LPCWSTR id) override;
  HRESULT STDMETHODCALLTYPE ExecuteScript(LPCWSTR script, ICoreWebView2ExecuteScriptCompletedHandler* handler) override;
  HRESULT STDMETHODCALLTYPE Reload() override;
  HRESULT STDMETHODCALLTYPE Stop() override;
  HRESULT STDMETHODCALLTYPE PostWebMessageAsJson(LPCWSTR json) override;
  HRESULT STDMETHODCALLTYPE PostWebMessageAsString(LPCWSTR text) override;
  HRESULT STDMETHODCALLTYPE get_DocumentTitle(LPWSTR* title) override;
  HRESULT STDMETHODCALLTYPE get_ContainsFullScreenElement(BOOL* value) override;
  HRESULT STDMETHODCALLTYPE AddWebResourceRequestedFilter(const LPCWSTR uri,
                                                          const COREWEBVIEW2_WEB_RESOURCE_CONTEXT context) override;
  HRESULT STDMETHODCALLTYPE RemoveWebResourceRequestedFilter(const LPCWSTR uri,
                                                             const COREWEBVIEW2_WEB_RESOURCE_CONTEXT context) override;

#define WEBVIEW2_DOUBLE_EVENT(Name, Handler)                                                                      \
  HRESULT STDMETHODCALLTYPE add_##Name(Handler* handler, EventRegistrationToken* token) override {                \
    return add_handler(#Name, handler, token);                                                                    \
  }                                                                                                               \
  HRESULT STDMETHODCALLTYPE remove_##Name(EventRegistrationToken token) override {                                \
    return remove_handler(#Name, token);                                                                          \
  }
  WEBVIEW2_DOUBLE_EVENT(NavigationStarting, ICoreWebView2NavigationStartingEventHandler)
  // ICoreWebView2::add_FrameNavigationStarting (learn.microsoft.com/microsoft-edge/webview2/reference/win32/
  // icorewebview2#add_framenavigationstarting): "raised when a child frame in the WebView requests
  // permission to navigate to a different URI", with the same arguments as NavigationStarting; a
  // frame's navigation raises no NavigationStarting, which is the top-level document's.
  WEBVIEW2_DOUBLE_EVENT(FrameNavigationStarting, ICoreWebView2NavigationStartingEventHandler)
  WEBVIEW2_DOUBLE_EVENT(ContentLoading, ICoreWebView2ContentLoadingEventHandler)
  WEBVIEW2_DOUBLE_EVENT(NavigationCompleted, ICoreWebView2NavigationCompletedEventHandler)
  WEBVIEW2_DOUBLE_EVENT(SourceChanged, ICoreWebView2SourceChangedEventHandler)
  WEBVIEW2_DOUBLE_EVENT(HistoryChanged, ICoreWebView2HistoryChangedEventHandler)
  WEBVIEW2_DOUBLE_EVENT(DocumentTitleChanged, ICoreWebView2DocumentTitleChangedEventHandler)
  WEBVIEW2_DOUBLE_EVENT(NewWindowRequested, ICoreWebView2NewWindowRequestedEventHandler)
  WEBVIEW2_DOUBLE_EVENT(WebResourceRequested, ICoreWebView2WebResourceRequestedEventHandler)
  WEBVIEW2_DOUBLE_EVENT(WebMessageReceived, ICoreWebView2WebMessageReceivedEventHandler)
  WEBVIEW2_DOUBLE_EVENT(ContainsFullScreenElementChanged, ICoreWebView2ContainsFullScreenElementChangedEventHandler)
  WEBVIEW2_DOUBLE_EVENT(PermissionRequested, ICoreWebView2PermissionRequestedEventHandler)
  WEBVIEW2_DOUBLE_EVENT(ProcessFailed, ICoreWebView2ProcessFailedEventHandler)
  WEBVIEW2_DOUBLE_EVENT(WindowCloseRequested, ICoreWebView2WindowCloseRequestedEventHandler)
  WEBVIEW2_DOUBLE_EVENT(DownloadStarting, ICoreWebView2DownloadStartingEventHandler)
  WEBVIEW2_DOUBLE_EVENT(NotificationReceived, ICoreWebView2NotificationReceivedEventHandler)
#undef WEBVIEW2_DOUBLE_EVENT

  int number() const { return m_number; }
  bool closed() const { return m_closed; }
  // The controller closed: no more events, and every handler is let go.
  void close();
  // A call from the shell: on the UI thread, and never after the controller closed.
  bool usable(const char* method);
  json describe() const;

  // What the test raises (the control channel's commands); each answers what the shell did.
  json navigation(const std::string& uri, bool user_initiated, bool redirected);
  // A child frame's navigation: FrameNavigationStarting only; the web view's source stays.
  json frame_navigation(const std::string& uri, bool user_initiated, bool redirected);
  json resource_request(const std::string& uri, const std::string& method, COREWEBVIEW2_WEB_RESOURCE_CONTEXT context);
  json web_message(const std::string& source, const std::optional<std::string>& text, const std::string& json_text);
  json new_window(const std::string& uri, bool user_initiated);
  json download(const json& request);
  json download_state(int download, const json& change);
  // Raises a download's StateChanged with the state it holds now.
  json raise_download_state(int download);
  json full_screen(bool value);
  json permission(const std::string& uri, int kind, bool user_initiated);
  json process_failed(int kind);
  // The page's renderer stops answering: ProcessFailed (RENDER_PROCESS_UNRESPONSIVE) is raised now and
  // then every `every_ms` until the renderer answers again (renderer_responsive, or the host's Reload or
  // Navigate, which put the page into a new renderer), or the controller closes.
  json renderer_unresponsive(int every_ms);
  json renderer_responsive();
  json notification(const json& request);
  // A permission state the profile holds from before (another host's grant, an older client's).
  json profile_permission(const json& request);

  // The browser process is gone: the runtime closed this web view; the shell's calls fail.
  void lose() { m_lost = true; }
  // Raises one more report of the unresponsive renderer (its repeating timer).
  void report_unresponsive();
  bool lost() const { return m_lost; }
  Environment* environment() const { return m_environment.get(); }

  // Navigations that end unsuccessfully (set by the test), by uri prefix: the web error status and
  // the HTTP status of the answer (0: none came).
  struct NavigationFailure {
    std::string prefix;
    COREWEBVIEW2_WEB_ERROR_STATUS status;
    int http_status = 0;
  };
  static std::vector<NavigationFailure>& navigation_failures();

private:
  HRESULT add_handler(const char* event, IUnknown* handler, EventRegistrationToken* token);
  HRESULT remove_handler(const char* event, EventRegistrationToken token);
  HandlerList& handlers(const char* event) { return m_events[event]; }
  bool filtered(const std::string& uri, COREWEBVIEW2_WEB_RESOURCE_CONTEXT context) const;

  int m_number;
  Ref<Environment> m_environment;
  Ref<Settings> m_settings;
  std::wstring m_source = L"about:blank";
  bool m_closed = false;
  bool m_lost = false;
  bool m_full_screen = false;
  UINT64 m_next_navigation = 1;
  int m_next_script = 1;
  std::map<std::string, HandlerList> m_events;
  std::vector<std::pair<std::string, COREWEBVIEW2_WEB_RESOURCE_CONTEXT>> m_filters;
  std::vector<std::pair<std::string, std::string>> m_scripts; // id, text
  std::map<int, Ref<IUnknown>> m_downloads; // downloads in progress, by number
  UINT_PTR m_unresponsive_timer = 0;        // the renderer's repeated unresponsive reports, while they last
};

class Controller final : public ICoreWebView2Controller2_Stubs<>, public Tracked {
public:
  Controller(int number, HWND parent, Environment* environment);
  ~Controller() override;
  WEBVIEW2_DOUBLE_IUNKNOWN(ICoreWebView2Controller2, &IID_ICoreWebView2Controller, &IID_ICoreWebView2Controller2)
  HRESULT STDMETHODCALLTYPE get_IsVisible(BOOL* visible) override;
  HRESULT STDMETHODCALLTYPE put_IsVisible(BOOL visible) override;
  HRESULT STDMETHODCALLTYPE get_Bounds(RECT* bounds) override;
  HRESULT STDMETHODCALLTYPE put_Bounds(RECT bounds) override;
  HRESULT STDMETHODCALLTYPE get_ZoomFactor(double* zoom) override;
  HRESULT STDMETHODCALLTYPE put_ZoomFactor(double zoom) override;
  HRESULT STDMETHODCALLTYPE MoveFocus(COREWEBVIEW2_MOVE_FOCUS_REASON reason) override;
  HRESULT STDMETHODCALLTYPE get_ParentWindow(HWND* parent) override;
  HRESULT STDMETHODCALLTYPE put_ParentWindow(HWND parent) override;
  HRESULT STDMETHODCALLTYPE NotifyParentWindowPositionChanged() override;
  HRESULT STDMETHODCALLTYPE Close() override;
  HRESULT STDMETHODCALLTYPE get_CoreWebView2(ICoreWebView2** view) override;
  // ICoreWebView2Controller2: the colour the web view shows where no page has painted (white).
  HRESULT STDMETHODCALLTYPE get_DefaultBackgroundColor(COREWEBVIEW2_COLOR* color) override;
  HRESULT STDMETHODCALLTYPE put_DefaultBackgroundColor(COREWEBVIEW2_COLOR color) override;

  int number() const { return m_number; }
  bool closed() const { return m_closed; }
  bool lost() const { return m_view && m_view->lost(); }
  HWND parent() const { return m_parent; }
  // The web view's own window, a child of the parent: where MoveFocus puts the keyboard focus.
  HWND window() const { return m_window; }
  WebView* view() const { return m_view.get(); }
  json describe() const;

private:
  bool usable(const char* method);
  // Places the web view's window on the bounds, shown or hidden as the web view is.
  void place_window();
  int m_number;
  HWND m_parent;
  HWND m_window = nullptr;
  bool m_visible = true;
  RECT m_bounds{};
  double m_zoom = 1.0;
  COREWEBVIEW2_COLOR m_background{255, 255, 255, 255};
  bool m_closed = false;
  Ref<WebView> m_view;
};

// The controllers and views alive, by number (numbered in creation order from 1), for the tests.
std::map<int, Controller*>& controllers();
std::map<int, WebView*>& views();

// The page's notifications the web view handed to the shell, by number, and what the test raises
// on one (the page closing it).
json close_notification(int number);
} // namespace webview2_double
