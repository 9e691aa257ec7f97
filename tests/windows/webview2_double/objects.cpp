/*
 * Plays a browser runtime inside the host's process: environment, controller, web view, settings
 * and profile answer the shell's COM calls from plain fields and record what was asked.
 * Completions and navigations go through post(), so they run after the call that asked for them;
 * such work holds references or looks a web view up by number in views(). The WebView methods that
 * return json are the test's side: they fill argument objects, raise the registered handlers and
 * report what those left behind. Failure modes, saved permission states and the lost flags steer
 * the answers. The shared maps have no lock and rely on the UI thread.
 */
#include "objects.hpp"

#include <algorithm>
#include <cstdint>
#include <filesystem>
#include <fstream>
#include <sstream>

namespace webview2_double {

namespace {

// One counter serves the handler lists of all objects, so a token from one list finds nothing in
// another. It starts at 1, which leaves 0, the value of an EventRegistrationToken{} that was not
// filled in, matching no entry.
INT64 next_token = 1;
const HRESULT invalid_state = HRESULT_FROM_WIN32(ERROR_INVALID_STATE);

// A string out parameter, CoTaskMemAlloc'd for the caller (the getter's name goes with it).
HRESULT out_string(LPWSTR* out, std::wstring_view text, const char* method = __builtin_FUNCTION()) {
  // The default argument __builtin_FUNCTION() is evaluated where out_string is called, so method
  // names the calling getter, such as get_Uri, without the getter passing it. The out pointer is
  // checked before the allocation, so a null one leaves no string without an owner.
  if (!out) return E_POINTER;
  *out = duplicate(text, method);
  return *out ? S_OK : E_OUTOFMEMORY;
}

// T is deduced from both arguments, so the field and the out parameter must have the same type.
// This is why bool members are turned into TRUE or FALSE before they are passed here.
template <class T>
HRESULT out_value(T* out, T value) {
  if (!out) return E_POINTER;
  *out = value;
  return S_OK;
}

template <class T>
HRESULT out_object(T** out, T* object) {
  if (!out) return E_POINTER;
  // The added reference belongs to the caller, as COM asks of out parameters. A null object is a
  // valid answer: the pointer is set to null and the result is S_OK. Where the stored class is
  // more derived than the interface asked for, the caller names T, since deduction from two
  // pointer types would fail.
  if (object) object->AddRef();
  *out = object;
  return S_OK;
}

// The origin of an address ("https://host:port"), as the profile keys its permission states.
std::string origin_of(const std::string& uri) {
  const auto scheme = uri.find("://");
  if (scheme == std::string::npos) return uri;
  return uri.substr(0, uri.find('/', scheme + 3));
}

// Glob match with '*' as the SDK's filters use it.
bool matches(std::string_view pattern, std::string_view text) {
  // One pattern character is used up per level of recursion, and both texts must end together: a
  // pattern that has run out matches just an empty rest. Characters other than '*' are compared as
  // they are, with case.
  if (pattern.empty()) return text.empty();
  if (pattern.front() == '*') {
    // The loop includes skip == text.size(), so the star can stand for nothing: a* matches a,
    // because the empty rest of the pattern meets the empty rest of the text.
    for (std::size_t skip = 0; skip <= text.size(); ++skip)
      if (matches(pattern.substr(1), text.substr(skip))) return true;
    return false;
  }
  return !text.empty() && pattern.front() == text.front() && matches(pattern.substr(1), text.substr(1));
}

std::string read_stream(IStream* stream) {
  if (!stream) return {};
  // The stream is read from its beginning wherever it stood, and set back to the beginning
  // afterwards, so describing a response twice gives the same body twice.
  LARGE_INTEGER start{};
  stream->Seek(start, STREAM_SEEK_SET, nullptr);
  std::string body;
  char buffer[4096];
  // At the end of a stream Read may still succeed, with fewer bytes or none, so it is the count of
  // zero that ends the loop in that case; a failing Read ends it too and leaves the part read so
  // far.
  ULONG read = 0;
  while (SUCCEEDED(stream->Read(buffer, sizeof buffer, &read)) && read > 0) body.append(buffer, read);
  stream->Seek(start, STREAM_SEEK_SET, nullptr);
  return body;
}

// The argument objects: plain fields the test sets, the shell reads and answers through.

class NavigationStartingArgs final : public ICoreWebView2NavigationStartingEventArgs_Stubs<>, public Tracked {
public:
  NavigationStartingArgs() : Tracked("NavigationStartingEventArgs") {}
  WEBVIEW2_DOUBLE_IUNKNOWN(ICoreWebView2NavigationStartingEventArgs, &IID_ICoreWebView2NavigationStartingEventArgs)
  HRESULT STDMETHODCALLTYPE get_Uri(LPWSTR* out) override { return check(), out_string(out, uri); }
  HRESULT STDMETHODCALLTYPE get_IsUserInitiated(BOOL* out) override { return check(), out_value(out, user_initiated); }
  HRESULT STDMETHODCALLTYPE get_IsRedirected(BOOL* out) override { return check(), out_value(out, redirected); }
  HRESULT STDMETHODCALLTYPE get_Cancel(BOOL* out) override { return check(), out_value(out, cancel); }
  HRESULT STDMETHODCALLTYPE put_Cancel(BOOL value) override { return check(), cancel = value, S_OK; }
  HRESULT STDMETHODCALLTYPE get_NavigationId(UINT64* out) override { return check(), out_value(out, id); }
  // The getters call this on the left of a comma operator: the thread check runs first, then the
  // right side gives the HRESULT. The value returned therefore does not depend on the check.
  void check() { check_thread("ICoreWebView2NavigationStartingEventArgs"); }
  std::wstring uri;
  // navigation() and frame_navigation() read cancel right after the handlers return. There is no
  // deferral for this event, so a put_Cancel on arguments kept longer changes the field and
  // nothing else.
  BOOL user_initiated = FALSE, redirected = FALSE, cancel = FALSE;
  UINT64 id = 0;
};

// navigation() raises this event for a navigation that a failure entry makes fail as well, and
// IsErrorPage answers FALSE there too. A cancelled navigation does not get as far as this event.
class ContentLoadingArgs final : public ICoreWebView2ContentLoadingEventArgs_Stubs<>, public Tracked {
public:
  ContentLoadingArgs() : Tracked("ContentLoadingEventArgs") {}
  WEBVIEW2_DOUBLE_IUNKNOWN(ICoreWebView2ContentLoadingEventArgs, &IID_ICoreWebView2ContentLoadingEventArgs)
  HRESULT STDMETHODCALLTYPE get_IsErrorPage(BOOL* out) override { return out_value(out, FALSE); }
  HRESULT STDMETHODCALLTYPE get_NavigationId(UINT64* out) override { return out_value(out, id); }
  UINT64 id = 0;
};

class NavigationCompletedArgs final : public ICoreWebView2NavigationCompletedEventArgs2_Stubs<>, public Tracked {
public:
  NavigationCompletedArgs() : Tracked("NavigationCompletedEventArgs") {}
  WEBVIEW2_DOUBLE_IUNKNOWN(ICoreWebView2NavigationCompletedEventArgs2, &IID_ICoreWebView2NavigationCompletedEventArgs,
                           &IID_ICoreWebView2NavigationCompletedEventArgs2)
  // An older runtime has no version 2 arguments (no HttpStatusCode).
  bool answers(REFIID iid) const override {
    // In that mode just the version 2 id is turned away. The version 1 id is still answered, so a
    // host that can do without the HTTP status goes on with the older interface.
    return !(failure_modes().no_navigation_status && IsEqualIID(iid, IID_ICoreWebView2NavigationCompletedEventArgs2));
  }
  HRESULT STDMETHODCALLTYPE get_IsSuccess(BOOL* out) override { return check_thread("get_IsSuccess"), out_value(out, success); }
  HRESULT STDMETHODCALLTYPE get_WebErrorStatus(COREWEBVIEW2_WEB_ERROR_STATUS* out) override {
    return check_thread("get_WebErrorStatus"), out_value(out, status);
  }
  HRESULT STDMETHODCALLTYPE get_NavigationId(UINT64* out) override { return out_value(out, id); }
  // The reference: the HTTP status of a navigation that involved an HTTP request; 0 where no
  // response came.
  HRESULT STDMETHODCALLTYPE get_HttpStatusCode(int* out) override {
    return check_thread("get_HttpStatusCode"), out_value(out, http_status);
  }
  // These are the values of a navigation that loads. navigation() changes them for a cancelled one
  // or one that matches a failure entry, and sets http_status to 200 for addresses beginning with
  // http.
  BOOL success = TRUE;
  COREWEBVIEW2_WEB_ERROR_STATUS status = COREWEBVIEW2_WEB_ERROR_STATUS_UNKNOWN;
  int http_status = 0;
  UINT64 id = 0;
};

class NewWindowArgs final : public ICoreWebView2NewWindowRequestedEventArgs_Stubs<>, public Tracked {
public:
  NewWindowArgs() : Tracked("NewWindowRequestedEventArgs") {}
  WEBVIEW2_DOUBLE_IUNKNOWN(ICoreWebView2NewWindowRequestedEventArgs, &IID_ICoreWebView2NewWindowRequestedEventArgs)
  HRESULT STDMETHODCALLTYPE get_Uri(LPWSTR* out) override { return check_thread("NewWindow get_Uri"), out_string(out, uri); }
  HRESULT STDMETHODCALLTYPE put_NewWindow(ICoreWebView2* view) override {
    // The view offered by the host is held but not navigated: WebView::new_window() just reports
    // whether one was set.
    new_window = Ref<ICoreWebView2>::ref(view);
    return S_OK;
  }
  HRESULT STDMETHODCALLTYPE get_NewWindow(ICoreWebView2** out) override { return out_object(out, new_window.get()); }
  HRESULT STDMETHODCALLTYPE put_Handled(BOOL value) override { return check_thread("NewWindow put_Handled"), handled = value, S_OK; }
  HRESULT STDMETHODCALLTYPE get_Handled(BOOL* out) override { return out_value(out, handled); }
  HRESULT STDMETHODCALLTYPE get_IsUserInitiated(BOOL* out) override { return out_value(out, user_initiated); }
  HRESULT STDMETHODCALLTYPE GetDeferral(ICoreWebView2Deferral** out) override { return deferrable.take(out); }
  std::wstring uri;
  Ref<ICoreWebView2> new_window;
  BOOL handled = FALSE, user_initiated = FALSE;
  Deferrable deferrable;
};

class WebResourceRequest final : public ICoreWebView2WebResourceRequest_Stubs<>, public Tracked {
public:
  WebResourceRequest() : Tracked("WebResourceRequest") {}
  WEBVIEW2_DOUBLE_IUNKNOWN(ICoreWebView2WebResourceRequest, &IID_ICoreWebView2WebResourceRequest)
  HRESULT STDMETHODCALLTYPE get_Uri(LPWSTR* out) override { return check_thread("Request get_Uri"), out_string(out, uri); }
  HRESULT STDMETHODCALLTYPE put_Uri(LPCWSTR value) override { return uri = value ? value : L"", S_OK; }
  HRESULT STDMETHODCALLTYPE get_Method(LPWSTR* out) override { return out_string(out, method); }
  HRESULT STDMETHODCALLTYPE put_Method(LPCWSTR value) override { return method = value ? value : L"", S_OK; }
  std::wstring uri, method = L"GET";
};

class WebResourceRequestedArgs final : public ICoreWebView2WebResourceRequestedEventArgs_Stubs<>, public Tracked {
public:
  WebResourceRequestedArgs() : Tracked("WebResourceRequestedEventArgs") {}
  WEBVIEW2_DOUBLE_IUNKNOWN(ICoreWebView2WebResourceRequestedEventArgs, &IID_ICoreWebView2WebResourceRequestedEventArgs)
  HRESULT STDMETHODCALLTYPE get_Request(ICoreWebView2WebResourceRequest** out) override {
    return check_thread("get_Request"), out_object<ICoreWebView2WebResourceRequest>(out, request.get());
  }
  HRESULT STDMETHODCALLTYPE get_Response(ICoreWebView2WebResourceResponse** out) override {
    return out_object(out, response.get());
  }
  HRESULT STDMETHODCALLTYPE put_Response(ICoreWebView2WebResourceResponse* value) override {
    check_thread("put_Response");
    response = Ref<ICoreWebView2WebResourceResponse>::ref(value);
    return S_OK;
  }
  HRESULT STDMETHODCALLTYPE GetDeferral(ICoreWebView2Deferral** out) override { return deferrable.take(out); }
  HRESULT STDMETHODCALLTYPE get_ResourceContext(COREWEBVIEW2_WEB_RESOURCE_CONTEXT* out) override {
    return out_value(out, context);
  }
  // Made together with the arguments, so get_Request has an object to hand out from the start;
  // resource_request() fills it in before it raises the event. response stays empty until a
  // handler calls put_Response.
  Ref<WebResourceRequest> request{new WebResourceRequest};
  Ref<ICoreWebView2WebResourceResponse> response;
  COREWEBVIEW2_WEB_RESOURCE_CONTEXT context = COREWEBVIEW2_WEB_RESOURCE_CONTEXT_DOCUMENT;
  Deferrable deferrable;
};

class WebMessageArgs final : public ICoreWebView2WebMessageReceivedEventArgs_Stubs<>, public Tracked {
public:
  WebMessageArgs() : Tracked("WebMessageReceivedEventArgs") {}
  WEBVIEW2_DOUBLE_IUNKNOWN(ICoreWebView2WebMessageReceivedEventArgs, &IID_ICoreWebView2WebMessageReceivedEventArgs)
  HRESULT STDMETHODCALLTYPE get_Source(LPWSTR* out) override { return check_thread("get_Source"), out_string(out, source); }
  HRESULT STDMETHODCALLTYPE get_WebMessageAsJson(LPWSTR* out) override { return out_string(out, json_text); }
  // The SDK: E_INVALIDARG when the message is not a string.
  HRESULT STDMETHODCALLTYPE TryGetWebMessageAsString(LPWSTR* out) override {
    check_thread("TryGetWebMessageAsString");
    if (!out) return E_POINTER;
    // text is empty for a message that was not a string, while json_text is set in both cases. The
    // null written to the caller's pointer lets it call CoTaskMemFree on it even after the
    // failure.
    if (!text) {
      *out = nullptr;
      return E_INVALIDARG;
    }
    return out_string(out, *text);
  }
  std::wstring source, json_text;
  std::optional<std::wstring> text;
};

// Two sides drive this object: the host calls Cancel and Resume, which set flags, and the test
// changes the state through WebView::download_state(), which respects those flags. number is its
// key in WebView::m_downloads, where it stays until it ends or the web view closes; the host may
// hold it longer.
class DownloadOperation final : public ICoreWebView2DownloadOperation_Stubs<>, public Tracked {
public:
  DownloadOperation() : Tracked("DownloadOperation") {}
  WEBVIEW2_DOUBLE_IUNKNOWN(ICoreWebView2DownloadOperation, &IID_ICoreWebView2DownloadOperation)
  HRESULT STDMETHODCALLTYPE add_StateChanged(ICoreWebView2StateChangedEventHandler* handler,
                                             EventRegistrationToken* token) override {
    check_thread("add_StateChanged");
    if (!handler || !token) return E_POINTER;
    state_changed.add(handler, token);
    return S_OK;
  }
  HRESULT STDMETHODCALLTYPE remove_StateChanged(EventRegistrationToken token) override {
    return state_changed.remove(token) ? S_OK : S_OK;
  }
  HRESULT STDMETHODCALLTYPE add_BytesReceivedChanged(ICoreWebView2BytesReceivedChangedEventHandler* handler,
                                                     EventRegistrationToken* token) override {
    if (!handler || !token) return E_POINTER;
    bytes_changed.add(handler, token);
    return S_OK;
  }
  HRESULT STDMETHODCALLTYPE remove_BytesReceivedChanged(EventRegistrationToken token) override {
    bytes_changed.remove(token);
    return S_OK;
  }
  HRESULT STDMETHODCALLTYPE get_Uri(LPWSTR* out) override { return check_thread("Download get_Uri"), out_string(out, uri); }
  HRESULT STDMETHODCALLTYPE get_ContentDisposition(LPWSTR* out) override { return out_string(out, disposition); }
  HRESULT STDMETHODCALLTYPE get_MimeType(LPWSTR* out) override { return out_string(out, mime); }
  HRESULT STDMETHODCALLTYPE get_TotalBytesToReceive(INT64* out) override { return out_value(out, total); }
  HRESULT STDMETHODCALLTYPE get_BytesReceived(INT64* out) override { return out_value(out, received); }
  HRESULT STDMETHODCALLTYPE get_ResultFilePath(LPWSTR* out) override {
    return check_thread("Download get_ResultFilePath"), out_string(out, path);
  }
  HRESULT STDMETHODCALLTYPE get_State(COREWEBVIEW2_DOWNLOAD_STATE* out) override {
    return check_thread("Download get_State"), out_value(out, state);
  }
  HRESULT STDMETHODCALLTYPE get_InterruptReason(COREWEBVIEW2_DOWNLOAD_INTERRUPT_REASON* out) override {
    return out_value(out, reason);
  }
  HRESULT STDMETHODCALLTYPE get_CanResume(BOOL* out) override { return out_value(out, can_resume); }
  // Cancel: the download ends interrupted (USER_CANCELED, not resumable); the state change comes
  // later, from the message loop, as every event of the runtime does.
  HRESULT STDMETHODCALLTYPE Cancel() override {
    call("Cancel");
    // A second Cancel, or one after completion, is recorded and returns S_OK but brings no further
    // event. Otherwise cancelled is set at once, so download_state() refuses changes from the test
    // from here on, while state keeps its old value until the posted function runs.
    if (cancelled || state == COREWEBVIEW2_DOWNLOAD_STATE_COMPLETED) return S_OK;
    cancelled = true;
    // Empty until WebView::download() has kept the operation, and emptied again by
    // WebView::close(). A Cancel made inside DownloadStarting therefore sets the flag without a
    // state change to follow.
    if (on_cancel) post(on_cancel);
    return S_OK;
  }
  HRESULT STDMETHODCALLTYPE Pause() override { return call("Pause"); }
  // Resume: for a paused download, and "may also" resume an interrupted one whose CanResume is TRUE.
  // It may not: whether the download runs again is the test's to say (an in_progress state change,
  // which the double allows for such a download only after this call).
  HRESULT STDMETHODCALLTYPE Resume() override {
    call("Resume");
    // Counts just while the download is interrupted and resumable. The flag lasts until the next
    // interruption, where download_state() clears it, so one Resume allows leaving one
    // interruption.
    if (state == COREWEBVIEW2_DOWNLOAD_STATE_INTERRUPTED && can_resume) resume_asked = true;
    return S_OK;
  }
  // The common part of Cancel, Pause and Resume: the thread check and the record with the
  // download's number. For Pause this is the whole effect; the state stays as it was.
  HRESULT call(const char* name) {
    check_thread(name);
    record({{"call", std::string("DownloadOperation::") + name}, {"download", number}});
    return S_OK;
  }
  // The reasons the runtime may resume by itself (CanResume's reference), restarting at 0 bytes.
  bool resumes_itself() const {
    return reason == COREWEBVIEW2_DOWNLOAD_INTERRUPT_REASON_SERVER_NO_RANGE ||
           reason == COREWEBVIEW2_DOWNLOAD_INTERRUPT_REASON_FILE_HASH_MISMATCH ||
           reason == COREWEBVIEW2_DOWNLOAD_INTERRUPT_REASON_FILE_TOO_SHORT;
  }
  json describe() const {
    return {{"download", number}, {"path", narrow(path)}, {"state", static_cast<int>(state)},
            {"state_handlers", state_changed.size()}};
  }
  int number = 0;
  std::wstring uri, disposition, mime, path;
  INT64 total = 0, received = 0;
  COREWEBVIEW2_DOWNLOAD_STATE state = COREWEBVIEW2_DOWNLOAD_STATE_IN_PROGRESS;
  COREWEBVIEW2_DOWNLOAD_INTERRUPT_REASON reason = COREWEBVIEW2_DOWNLOAD_INTERRUPT_REASON_NONE;
  BOOL can_resume = FALSE;
  bool cancelled = false;    // the host called Cancel()
  bool resume_asked = false; // the host called Resume() since the last interruption
  std::function<void()> on_cancel; // raises the cancellation's state change
  HandlerList state_changed, bytes_changed;
};

class DownloadStartingArgs final : public ICoreWebView2DownloadStartingEventArgs_Stubs<>, public Tracked {
public:
  DownloadStartingArgs() : Tracked("DownloadStartingEventArgs") {}
  WEBVIEW2_DOUBLE_IUNKNOWN(ICoreWebView2DownloadStartingEventArgs, &IID_ICoreWebView2DownloadStartingEventArgs)
  HRESULT STDMETHODCALLTYPE get_DownloadOperation(ICoreWebView2DownloadOperation** out) override {
    check_thread("get_DownloadOperation");
    // The operation exists even when it is withheld: WebView::download() goes on using it and
    // keeps it unless the handler cancels. Just the host cannot reach it and gets a null pointer
    // with E_FAIL.
    if (out && withheld) *out = nullptr;
    return withheld ? E_FAIL : out_object<ICoreWebView2DownloadOperation>(out, operation.get());
  }
  HRESULT STDMETHODCALLTYPE get_Cancel(BOOL* out) override { return out_value(out, cancel); }
  HRESULT STDMETHODCALLTYPE put_Cancel(BOOL value) override { return check_thread("Download put_Cancel"), cancel = value, S_OK; }
  HRESULT STDMETHODCALLTYPE get_ResultFilePath(LPWSTR* out) override { return out_string(out, path); }
  HRESULT STDMETHODCALLTYPE put_ResultFilePath(LPCWSTR value) override {
    check_thread("put_ResultFilePath");
    // The test proposes a path and the host may replace it here. WebView::download() copies it
    // into the operation after the handlers return, so the operation's own get_ResultFilePath is
    // still empty during the event.
    if (!value) return E_INVALIDARG;
    path = value;
    return S_OK;
  }
  HRESULT STDMETHODCALLTYPE get_Handled(BOOL* out) override { return out_value(out, handled); }
  HRESULT STDMETHODCALLTYPE put_Handled(BOOL value) override { return check_thread("Download put_Handled"), handled = value, S_OK; }
  HRESULT STDMETHODCALLTYPE GetDeferral(ICoreWebView2Deferral** out) override { return deferrable.take(out); }
  Ref<DownloadOperation> operation{new DownloadOperation};
  bool withheld = false; // a runtime that cannot hand the operation out
  BOOL cancel = FALSE, handled = FALSE;
  std::wstring path;
  Deferrable deferrable;
};

// As the SDK describes the args: the State set by the handler, or by the time its deferral
// completes, is the answer; SavesInProfile (TRUE unless set) keeps that answer in the profile, and
// later requests of the origin and kind are then answered from there without the event.
class PermissionArgs final : public ICoreWebView2PermissionRequestedEventArgs3_Stubs<>, public Tracked {
public:
  PermissionArgs() : Tracked("PermissionRequestedEventArgs") {}
  WEBVIEW2_DOUBLE_IUNKNOWN(ICoreWebView2PermissionRequestedEventArgs3, &IID_ICoreWebView2PermissionRequestedEventArgs,
                           &IID_ICoreWebView2PermissionRequestedEventArgs2,
                           &IID_ICoreWebView2PermissionRequestedEventArgs3)
  HRESULT STDMETHODCALLTYPE get_Uri(LPWSTR* out) override { return check("get_Uri"), out_string(out, uri); }
  HRESULT STDMETHODCALLTYPE get_PermissionKind(COREWEBVIEW2_PERMISSION_KIND* out) override {
    return check("get_PermissionKind"), out_value(out, kind);
  }
  HRESULT STDMETHODCALLTYPE get_IsUserInitiated(BOOL* out) override {
    return check("get_IsUserInitiated"), out_value(out, user_initiated);
  }
  HRESULT STDMETHODCALLTYPE get_State(COREWEBVIEW2_PERMISSION_STATE* out) override {
    return check("get_State"), out_value(out, state);
  }
  HRESULT STDMETHODCALLTYPE put_State(COREWEBVIEW2_PERMISSION_STATE value) override {
    check("put_State");
    // By then WebView::permission() has read the state, and a later value would have no effect.
    // The host gets an error and the test a failure line, rather than an S_OK for an answer that
    // is lost.
    if (decided) {
      fail("PermissionRequested: State set after the request was answered (request " + std::to_string(number) + ")");
      return invalid_state_error();
    }
    state = value;
    return S_OK;
  }
  HRESULT STDMETHODCALLTYPE GetDeferral(ICoreWebView2Deferral** out) override { return deferrable.take(out); }
  HRESULT STDMETHODCALLTYPE get_Handled(BOOL* out) override { return check("get_Handled"), out_value(out, handled); }
  HRESULT STDMETHODCALLTYPE put_Handled(BOOL value) override { return check("put_Handled"), handled = value, S_OK; }
  HRESULT STDMETHODCALLTYPE get_SavesInProfile(BOOL* out) override {
    return check("get_SavesInProfile"), out_value(out, saves_in_profile);
  }
  HRESULT STDMETHODCALLTYPE put_SavesInProfile(BOOL value) override {
    return check("put_SavesInProfile"), saves_in_profile = value, S_OK;
  }
  void check(const char* method) {
    check_thread((std::string("ICoreWebView2PermissionRequestedEventArgs::") + method).c_str());
  }
  static HRESULT invalid_state_error() { return HRESULT_FROM_WIN32(ERROR_INVALID_STATE); }
  std::wstring uri;
  COREWEBVIEW2_PERMISSION_KIND kind = COREWEBVIEW2_PERMISSION_KIND_UNKNOWN_PERMISSION;
  BOOL user_initiated = FALSE, handled = FALSE, saves_in_profile = TRUE;
  COREWEBVIEW2_PERMISSION_STATE state = COREWEBVIEW2_PERMISSION_STATE_DEFAULT;
  // False while the handlers run. The decide step in WebView::permission() sets it, either when
  // they return or when the deferral completes.
  bool decided = false;
  int number = 0;
  Deferrable deferrable;
};

class ProcessFailedArgs final : public ICoreWebView2ProcessFailedEventArgs_Stubs<>, public Tracked {
public:
  ProcessFailedArgs() : Tracked("ProcessFailedEventArgs") {}
  WEBVIEW2_DOUBLE_IUNKNOWN(ICoreWebView2ProcessFailedEventArgs, &IID_ICoreWebView2ProcessFailedEventArgs)
  HRESULT STDMETHODCALLTYPE get_ProcessFailedKind(COREWEBVIEW2_PROCESS_FAILED_KIND* out) override {
    return out_value(out, kind);
  }
  COREWEBVIEW2_PROCESS_FAILED_KIND kind = COREWEBVIEW2_PROCESS_FAILED_KIND_BROWSER_PROCESS_EXITED;
};

// Raw pointers, so the map does not keep a notification alive. The constructor enters the object
// and the destructor takes it out, so a pointer found here belongs to an object that still exists,
// and one the host has let go is simply not found.
std::map<int, class Notification*>& notifications() {
  static std::map<int, Notification*> all;
  return all;
}

// A page's notification as the runtime hands it to the host: the Report methods answer as the
// SDK says (ERROR_INVALID_STATE unless the event was handled, and for a click or a close unless
// it was reported shown).
class Notification final : public ICoreWebView2Notification_Stubs<>, public Tracked {
public:
  explicit Notification(int number) : Tracked("Notification"), number(number) { notifications()[number] = this; }
  ~Notification() override { notifications().erase(number); }
  WEBVIEW2_DOUBLE_IUNKNOWN(ICoreWebView2Notification, &IID_ICoreWebView2Notification)
  HRESULT STDMETHODCALLTYPE add_CloseRequested(ICoreWebView2NotificationCloseRequestedEventHandler* handler,
                                               EventRegistrationToken* token) override {
    check_thread("ICoreWebView2Notification::add_CloseRequested");
    if (!handler || !token) return E_POINTER;
    close_requested.add(handler, token);
    return S_OK;
  }
  HRESULT STDMETHODCALLTYPE remove_CloseRequested(EventRegistrationToken token) override {
    check_thread("ICoreWebView2Notification::remove_CloseRequested");
    close_requested.remove(token);
    return S_OK;
  }
  HRESULT STDMETHODCALLTYPE ReportShown() override { return report("ReportShown", false); }
  HRESULT STDMETHODCALLTYPE ReportClicked() override { return report("ReportClicked", true); }
  HRESULT STDMETHODCALLTYPE ReportClosed() override { return report("ReportClosed", true); }
  HRESULT STDMETHODCALLTYPE get_Body(LPWSTR* out) override { return out_string(out, body); }
  HRESULT STDMETHODCALLTYPE get_Title(LPWSTR* out) override { return out_string(out, title); }
  HRESULT STDMETHODCALLTYPE get_Tag(LPWSTR* out) override { return out_string(out, tag); }
  HRESULT STDMETHODCALLTYPE get_Language(LPWSTR* out) override { return out_string(out, L""); }
  HRESULT STDMETHODCALLTYPE get_IconUri(LPWSTR* out) override { return out_string(out, L""); }
  HRESULT STDMETHODCALLTYPE get_BadgeUri(LPWSTR* out) override { return out_string(out, L""); }
  HRESULT STDMETHODCALLTYPE get_BodyImageUri(LPWSTR* out) override { return out_string(out, L""); }
  HRESULT STDMETHODCALLTYPE get_IsSilent(BOOL* out) override { return out_value(out, silent); }
  HRESULT STDMETHODCALLTYPE get_RequiresInteraction(BOOL* out) override { return out_value(out, FALSE); }
  HRESULT STDMETHODCALLTYPE get_ShouldRenotify(BOOL* out) override { return out_value(out, FALSE); }
  HRESULT STDMETHODCALLTYPE get_Direction(COREWEBVIEW2_TEXT_DIRECTION_KIND* out) override {
    return out_value(out, COREWEBVIEW2_TEXT_DIRECTION_KIND_DEFAULT);
  }
  // needs_shown is false for ReportShown and true for the click and the close. The call is
  // recorded before the order is checked, so the log holds refused reports as well, with the flags
  // as they stood.
  HRESULT report(const char* name, bool needs_shown) {
    check_thread((std::string("ICoreWebView2Notification::") + name).c_str());
    record({{"call", std::string("Notification::") + name}, {"notification", number}, {"handled", handled},
            {"shown", shown}});
    // A click on a handled notification that was not reported shown has handled true and shown
    // false: it is refused with the reason "not reported shown". When handled is false that reason
    // goes first, whichever report it was.
    if (!handled || (needs_shown && !shown)) {
      fail(std::string("ICoreWebView2Notification::") + name + " out of order (notification " +
           std::to_string(number) + (handled ? ", not reported shown)" : ", event not handled)"));
      return HRESULT_FROM_WIN32(ERROR_INVALID_STATE);
    }
    // Set by a ReportShown that passed the check and not cleared afterwards, so clicks and closes
    // are accepted from then on.
    if (!needs_shown) shown = true;
    return S_OK;
  }
  int number;
  std::wstring title, body, tag;
  BOOL silent = FALSE;
  bool handled = false, shown = false;
  HandlerList close_requested;
};

class NotificationArgs final : public ICoreWebView2NotificationReceivedEventArgs_Stubs<>, public Tracked {
public:
  NotificationArgs() : Tracked("NotificationReceivedEventArgs") {}
  WEBVIEW2_DOUBLE_IUNKNOWN(ICoreWebView2NotificationReceivedEventArgs, &IID_ICoreWebView2NotificationReceivedEventArgs)
  HRESULT STDMETHODCALLTYPE get_SenderOrigin(LPWSTR* out) override {
    return check_thread("get_SenderOrigin"), out_string(out, origin);
  }
  HRESULT STDMETHODCALLTYPE get_Notification(ICoreWebView2Notification** out) override {
    return check_thread("get_Notification"), out_object<ICoreWebView2Notification>(out, notification.get());
  }
  HRESULT STDMETHODCALLTYPE put_Handled(BOOL value) override {
    check_thread("NotificationReceived put_Handled");
    // The SDK: once handled, the event cannot be un-handled.
    if (notification->handled && !value) {
      fail("NotificationReceived: Handled set back to FALSE");
      return E_INVALIDARG;
    }
    // The flag is kept in the notification and not in these arguments, because the Report methods
    // test it long after the event is over. TRUE twice is accepted, and so is FALSE before a TRUE.
    notification->handled = value != FALSE;
    return S_OK;
  }
  HRESULT STDMETHODCALLTYPE get_Handled(BOOL* out) override {
    return out_value(out, notification->handled ? TRUE : FALSE);
  }
  HRESULT STDMETHODCALLTYPE GetDeferral(ICoreWebView2Deferral** out) override { return deferrable.take(out); }
  std::wstring origin;
  // Empty in a fresh object. WebView::notification() has to set it before the event is raised,
  // since the Handled accessors go through it directly.
  Ref<Notification> notification;
  Deferrable deferrable;
};

} // namespace

json close_notification(int number) {
  const auto it = notifications().find(number);
  if (it == notifications().end()) return {{"error", "no notification " + std::to_string(number)}};
  // Held while the handlers run: one of them may release the host's last reference, and the
  // destructor would then take away the handler list that raise is still working on.
  Ref<Notification> held = Ref<Notification>::ref(it->second);
  const int count = held->close_requested.raise<ICoreWebView2NotificationCloseRequestedEventHandler>(
      "CloseRequested", static_cast<ICoreWebView2Notification*>(held.get()), static_cast<IUnknown*>(nullptr));
  return {{"handlers", count}};
}

// One set for the whole process, built at first use. Parsing adds to it and does not reset it;
// responses_fail is the one that this file counts down as it is used.
FailureModes& failure_modes() {
  static FailureModes modes;
  return modes;
}

bool parse_failure_modes(const std::string& text, std::string& error) {
  std::stringstream list(text);
  std::string item;
  auto& modes = failure_modes();
  while (std::getline(list, item, ',')) {
    if (item.empty()) continue;
    // An item is a name with an optional number: controller_late:2 gives the name controller_late
    // and n = 2. Without a colon, find gives npos, substr(0, npos) is the whole item, and n is 1.
    const auto colon = item.find(':');
    const std::string name = item.substr(0, colon);
    const int n = colon == std::string::npos ? 1 : std::atoi(item.c_str() + colon + 1);
    // What n means depends on the mode. For the controller modes, no_core_webview and no_settings
    // it is the number of the controller, which its web view shares; for responses_fail it is how
    // many calls fail. Modes set to true ignore it.
    if (name == "no_runtime") modes.no_runtime = true;
    else if (name == "environment_async") modes.environment_async = true;
    else if (name == "controller_sync") modes.controller_sync = n;
    else if (name == "controller_async") modes.controller_async = n;
    else if (name == "controller_passing") modes.controller_passing = n;
    else if (name == "no_webview_4") modes.no_webview_4 = true;
    else if (name == "scripts_fail") modes.scripts_fail = true;
    else if (name == "no_webview_24") modes.no_webview_24 = true;
    else if (name == "environment_sync") modes.environment_sync = true;
    else if (name == "no_core_webview") modes.no_core_webview = n;
    else if (name == "no_settings") modes.no_settings = n;
    else if (name == "scripts_fail_sync") modes.scripts_fail_sync = true;
    else if (name == "controller_late") modes.controller_late = n;
    else if (name == "no_navigation_status") modes.no_navigation_status = true;
    else if (name == "responses_fail") modes.responses_fail = n;
    else if (name == "no_profile_permissions") modes.no_profile_permissions = true;
    else if (name == "profile_permissions_fail") modes.profile_permissions_fail = true;
    else {
      // Stopping here keeps a misspelt mode from passing as a run without failures. Items before
      // the unknown one have already taken effect.
      error = "unknown failure mode: " + name;
      return false;
    }
  }
  return true;
}

// Completions kept back by controller_late. Each takes the HRESULT it is to end with: S_OK makes
// the controller after all, a failure code goes to the host's handler with a null controller.
std::vector<std::function<void(HRESULT)>>& held_controllers() {
  static std::vector<std::function<void(HRESULT)>> held;
  return held;
}

// Entered by the constructor and taken out by the destructor, so a controller that was closed but
// is still referenced is in here too.
std::map<int, Controller*>& controllers() {
  static std::map<int, Controller*> all;
  return all;
}

// Raw pointers without a reference. Posted work captures the number and looks it up here when it
// runs, so a web view destroyed in between is not found. One that is found may still be closed,
// which the caller has to ask separately.
std::map<int, WebView*>& views() {
  static std::map<int, WebView*> all;
  return all;
}

bool& environment_alive() {
  static bool alive = false;
  return alive;
}

// The list owns one reference per entry, given back by remove() or clear(). Callers check both
// pointers beforehand, since neither is tested here.
void HandlerList::add(IUnknown* handler, EventRegistrationToken* token) {
  handler->AddRef();
  token->value = next_token++;
  // The same handler added twice gets two entries with two tokens, and has to be removed twice.
  m_entries.emplace_back(token->value, handler);
}

bool HandlerList::remove(EventRegistrationToken token) {
  const auto it = std::find_if(m_entries.begin(), m_entries.end(), [&](auto& e) { return e.first == token.value; });
  if (it == m_entries.end()) return false;
  IUnknown* handler = it->second;
  // The entry leaves the list before the Release below, because dropping the last reference can
  // run the destructor of a host's handler, and that may come back to this list.
  m_entries.erase(it);
  handler->Release();
  return true;
}

void HandlerList::clear() {
  // The entries are moved to a local for the same reason as in remove(): the releases may lead
  // back here and must find an empty list. The clear() after it is needed because a moved-from
  // container is not promised to be empty.
  auto entries = std::move(m_entries);
  m_entries.clear();
  for (auto& entry : entries) entry.second->Release();
}

HRESULT Deferral::Complete() {
  check_thread("ICoreWebView2Deferral::Complete");
  // The SDK: completing a deferral twice is an error.
  if (completed) {
    fail("ICoreWebView2Deferral::Complete called twice");
    return invalid_state;
  }
  completed = true;
  tracking->completed = true;
  record({{"call", "Deferral::Complete"}});
  // For a permission request, on_complete holds the arguments, which hold this deferral. Taking
  // the function out of the member before calling it ends that ring once the call is done.
  // completed is already set, so a Complete made from inside the function counts as the second
  // one.
  if (on_complete) std::exchange(on_complete, nullptr)();
  return S_OK;
}

HRESULT Deferrable::take(ICoreWebView2Deferral** out) {
  check_thread("GetDeferral");
  if (!out) return E_POINTER;
  // An event has one deferral. A second GetDeferral hands out the same object with another
  // reference, so one Complete answers for both, and a Complete through each of them is reported
  // as a double one.
  if (!deferral) deferral = Ref<Deferral>(new Deferral);
  return out_object<ICoreWebView2Deferral>(out, deferral.get());
}

// Null when no handler took a deferral. "open" tells the test that the answer it reads beside this
// value may still change.
json Deferrable::state() const {
  if (!deferral) return nullptr;
  return deferral->completed ? "completed" : "open";
}

// The environment.

Environment::Environment(std::wstring data_folder) : Tracked("Environment"), m_data_folder(std::move(data_folder)) {
  environment_alive() = true;
  // Without a data folder nothing is read here and save_permission() writes no file, so the states
  // last as long as this environment.
  if (m_data_folder.empty()) return;
  std::ifstream file{std::filesystem::path(permissions_file())};
  // No file is the normal case of a new profile, not a failure.
  if (!file) return;
  // The last argument turns exceptions off: text that does not parse gives a discarded value,
  // which is_array() rejects along with JSON of another shape. The environment is then made
  // without saved states.
  const json saved = json::parse(file, nullptr, false);
  if (!saved.is_array()) {
    fail("the profile's permission states are unreadable");
    return;
  }
  for (const auto& entry : saved)
    m_saved[{entry.value("origin", ""), entry.value("kind", 0)}] =
        static_cast<COREWEBVIEW2_PERMISSION_STATE>(entry.value("state", 0));
}

std::wstring Environment::permissions_file() const { return m_data_folder + L"\\webview2_double_permissions.json"; }

void Environment::save_permission(const PermissionKey& key, COREWEBVIEW2_PERMISSION_STATE state) {
  // DEFAULT takes the entry out rather than storing it. permission() treats whatever entry it
  // finds as the answer, so a stored DEFAULT would stop the event from being raised for that
  // origin and kind.
  if (state == COREWEBVIEW2_PERMISSION_STATE_DEFAULT) m_saved.erase(key);
  else m_saved[key] = state;
  record({{"call", "profile saved"}, {"origin", key.first}, {"kind", key.second}, {"state", static_cast<int>(state)}});
  if (m_data_folder.empty()) return;
  // The file is written anew from the whole map at each change, which is why it can be truncated
  // on opening and needs no merging with what it held.
  json saved = json::array();
  for (const auto& [saved_key, saved_state] : m_saved)
    saved.push_back({{"origin", saved_key.first}, {"kind", saved_key.second}, {"state", static_cast<int>(saved_state)}});
  // The folder may not exist yet, and an output stream creates a file but no directories.
  std::filesystem::create_directories(std::filesystem::path(m_data_folder));
  std::ofstream file{std::filesystem::path(permissions_file()), std::ios::trunc};
  file << saved.dump();
  // A file that could not be opened shows up here as well, because writing to it fails.
  if (!file) fail("the profile's permission states could not be written");
}

// The profile.

bool Profile::answers(REFIID iid) const {
  // Just Profile4, the interface that carries SetPermissionState, is denied in that mode; other
  // ids are not affected.
  return !(failure_modes().no_profile_permissions && IsEqualIID(iid, IID_ICoreWebView2Profile4));
}

HRESULT Profile::SetPermissionState(COREWEBVIEW2_PERMISSION_KIND kind, LPCWSTR origin,
                                    COREWEBVIEW2_PERMISSION_STATE state,
                                    ICoreWebView2SetPermissionStateCompletedHandler* handler) {
  check_thread("ICoreWebView2Profile4::SetPermissionState");
  const std::string text = narrow_or_empty(origin);
  record({{"call", "SetPermissionState"}, {"kind", static_cast<int>(kind)}, {"origin", text},
          {"state", static_cast<int>(state)}});
  // "The origin should have a valid scheme and host ... otherwise the method fails with E_INVALIDARG";
  // the path and what follows are ignored.
  const auto scheme = text.find("://");
  if (scheme == std::string::npos || scheme == 0 || scheme + 3 >= text.size() || text[scheme + 3] == '/')
    return E_INVALIDARG;
  if (!handler) return E_POINTER;
  Ref<ICoreWebView2SetPermissionStateCompletedHandler> done =
      Ref<ICoreWebView2SetPermissionStateCompletedHandler>::ref(handler);
  // Set asynchronously: until the completion the profile answers as before.
  post([done, environment = m_environment, key = std::make_pair(origin_of(text), static_cast<int>(kind)), state] {
    // The mode is looked up when the posted work runs. On this path the profile keeps the state it
    // had.
    if (failure_modes().profile_permissions_fail) {
      done->Invoke(E_FAIL);
      return;
    }
    // Saved before the handler is called, so a permission request raised from inside the handler
    // is already answered with the new state.
    environment->save_permission(key, state);
    done->Invoke(S_OK);
  });
  return S_OK;
}

HRESULT Environment::CreateCoreWebView2Controller(HWND parent,
                                                  ICoreWebView2CreateCoreWebView2ControllerCompletedHandler* handler) {
  check_thread("ICoreWebView2Environment::CreateCoreWebView2Controller");
  if (!handler) return E_POINTER;
  if (!IsWindow(parent)) return E_INVALIDARG;
  // Numbered across environments: a shell that makes its environment again gets new numbers.
  static int controllers_requested = 0;
  // Drawn after the argument checks, so a call refused there uses no number. The failure modes
  // name controllers by it: with controller_sync:2 the second accepted call returns E_FAIL at
  // once, and its handler is not called.
  const int number = ++controllers_requested;
  record({{"call", "CreateCoreWebView2Controller"}, {"controller", number}});
  auto& modes = failure_modes();
  if (modes.controller_sync == number) return E_FAIL;
  Ref<ICoreWebView2CreateCoreWebView2ControllerCompletedHandler> done =
      Ref<ICoreWebView2CreateCoreWebView2ControllerCompletedHandler>::ref(handler);
  // Held by the completion, so the environment is still there to build the controller if the host
  // releases its own reference in the meantime.
  Ref<Environment> self = Ref<Environment>::ref(this);
  // `late`: the failure a held completion is released with (S_OK: the controller after all).
  auto complete = [done, self, parent, number](HRESULT late) {
    // The errors the runtime's users report from controller creation (WebView2Feedback): 0x800700AA
    // (ERROR_BUSY), mostly with a lasting cause such as a user data folder in use or unwritable,
    // and 0x8007139F (ERROR_INVALID_STATE), seen passing after the runtime was ended by force.
    HRESULT failure = late;
    // These modes override what a held completion is released with, and controller_passing is
    // tested last, so it wins where both name one number. Since a number is used once, a host that
    // tries again draws the next one and is past the failure.
    if (failure_modes().controller_async == number) failure = HRESULT_FROM_WIN32(ERROR_BUSY);
    if (failure_modes().controller_passing == number) failure = HRESULT_FROM_WIN32(ERROR_INVALID_STATE);
    // While this object lives, RaisingEvent::current() gives this name, and Controller::Close()
    // reads it to report a close made inside the completion.
    RaisingEvent raising("CreateCoreWebView2Controller's completion");
    if (FAILED(failure)) {
      record({{"call", "controller completion"}, {"controller", number}, {"result", failure}});
      done->Invoke(failure, nullptr);
      return;
    }
    // The parent was a window when the request was made but may have been destroyed before this
    // runs. The controller is then made with a null parent and gets no window of its own.
    Ref<Controller> controller(new Controller(number, IsWindow(parent) ? parent : nullptr, self.get()));
    done->Invoke(S_OK, controller.get());
  };
  // The held copy keeps the handler and the environment referenced until it is released with a
  // result.
  if (modes.controller_late == number) held_controllers().push_back(complete);
  else post([complete] { complete(S_OK); });
  return S_OK;
}

HRESULT Environment::CreateWebResourceResponse(IStream* content, int status, LPCWSTR reason, LPCWSTR headers,
                                               ICoreWebView2WebResourceResponse** response) {
  check_thread("ICoreWebView2Environment::CreateWebResourceResponse");
  if (!response) return E_POINTER;
  *response = nullptr;
  if (failure_modes().responses_fail > 0) {
    // Each failing call uses up one: with responses_fail at 2 the first two calls return
    // E_OUTOFMEMORY and the third succeeds. The caller's pointer is already null by then.
    --failure_modes().responses_fail;
    return E_OUTOFMEMORY;
  }
  // Handed out without an AddRef, because the reference the object is made with passes to the
  // caller. out_object() adds one where the double keeps its own.
  auto* created = new WebResourceResponse;
  created->content = Ref<IStream>::ref(content);
  created->status = status;
  created->reason = reason ? reason : L"";
  created->headers = narrow_or_empty(headers);
  *response = created;
  return S_OK;
}

HRESULT Environment::get_BrowserVersionString(LPWSTR* version) {
  check_thread("get_BrowserVersionString");
  return out_string(version, L"0.0.0.0 (runtime double)");
}

HRESULT Environment::add_NewBrowserVersionAvailable(ICoreWebView2NewBrowserVersionAvailableEventHandler* handler,
                                                    EventRegistrationToken* token) {
  check_thread("add_NewBrowserVersionAvailable");
  if (!handler || !token) return E_POINTER;
  m_new_version.add(handler, token);
  return S_OK;
}

HRESULT Environment::remove_NewBrowserVersionAvailable(EventRegistrationToken token) {
  m_new_version.remove(token);
  return S_OK;
}

// Settings.

HRESULT Settings::get(const char* name, BOOL fallback, BOOL* value) {
  // The settings follow the state of their web view, so using them after the view was closed is
  // reported like a call on the view itself.
  if (!m_view->usable(name)) return invalid_state;
  // fallback is the answer for a setting the host has not put. The this-> is needed because the
  // parameter named value hides the method.
  return out_value(value, this->value(name, fallback != FALSE) ? TRUE : FALSE);
}

HRESULT Settings::put(const char* name, BOOL value) {
  if (!m_view->usable(name)) return invalid_state;
  m_values[name] = value != FALSE;
  record({{"call", std::string("Settings::put_") + name}, {"view", m_view->number()}, {"value", value != FALSE}});
  return S_OK;
}

bool Settings::value(const std::string& name, bool fallback) const {
  const auto it = m_values.find(name);
  return it == m_values.end() ? fallback : it->second;
}

// Holds just what the host has put. A setting left at its default is absent rather than listed
// with a value.
json Settings::values() const {
  json result = json::object();
  for (const auto& [name, value] : m_values) result[name] = value;
  return result;
}

// Web resource responses.

HRESULT WebResourceResponse::get_Content(IStream** out) { return out_object(out, content.get()); }
HRESULT WebResourceResponse::put_Content(IStream* value) {
  content = Ref<IStream>::ref(value);
  return S_OK;
}
HRESULT WebResourceResponse::get_StatusCode(int* out) { return out_value(out, status); }
HRESULT WebResourceResponse::put_StatusCode(int value) {
  status = value;
  return S_OK;
}
HRESULT WebResourceResponse::get_ReasonPhrase(LPWSTR* out) { return out_string(out, reason); }
HRESULT WebResourceResponse::put_ReasonPhrase(LPCWSTR value) {
  reason = value ? value : L"";
  return S_OK;
}

json WebResourceResponse::describe() const {
  json header_map = json::object();
  std::stringstream lines(headers);
  std::string line;
  while (std::getline(lines, line)) {
    // getline cuts at the line feed, so lines that end in CR LF still carry the CR, which would
    // otherwise become part of the value.
    if (!line.empty() && line.back() == '\r') line.pop_back();
    const auto colon = line.find(':');
    // Passes over lines that are no header, such as an empty one at the end.
    if (colon == std::string::npos) continue;
    std::string name = line.substr(0, colon);
    // Lower case lets a test look for content-type however the host wrote it. Two headers of one
    // name share a key, and the later one stays. The lambda takes unsigned char because tolower is
    // not defined for negative values.
    std::transform(name.begin(), name.end(), name.begin(), [](unsigned char c) { return std::tolower(c); });
    // For "Content-Type: text/html" the colon is at 12, the first character after it that is no
    // space is at 14, and the value is text/html.
    header_map[name] = line.substr(line.find_first_not_of(' ', colon + 1));
  }
  const std::string body = read_stream(content.get());
  return {{"status", status}, {"reason", narrow(reason)}, {"headers", header_map}, {"body_size", body.size()},
          {"body", body}};
}

// The controller.

namespace {

// The class of the web view's own window: a plain child that takes the keys when it has the focus.
const wchar_t* view_window_class() {
  // The initialiser of a static local runs once, so the class is registered with the first
  // controller and later ones reuse its name.
  static const wchar_t* name = [] {
    WNDCLASSEXW window_class{};
    window_class.cbSize = sizeof window_class;
    window_class.lpfnWndProc = DefWindowProcW;
    window_class.hInstance = GetModuleHandleW(nullptr);
    window_class.lpszClassName = L"WebView2DoubleView";
    RegisterClassExW(&window_class);
    return window_class.lpszClassName;
  }();
  return name;
}

// Close's nested message loop (WebView2Feedback #3140: Close pumps messages): every message already
// posted to the thread is dispatched before Close returns. A WM_QUIT is put back for the host's loop.
void run_nested_loop() {
  MSG message;
  // The limit lets Close return even when the host's handlers keep posting new messages as they
  // are dispatched.
  for (int dispatched = 0; dispatched < 10000 && PeekMessageW(&message, nullptr, 0, 0, PM_REMOVE); ++dispatched) {
    // PeekMessage has taken the quit message off the queue, so without posting it again the host's
    // GetMessage loop would not end. Returning at once matters too: the next turn would fetch the
    // same message again.
    if (message.message == WM_QUIT) {
      PostQuitMessage(static_cast<int>(message.wParam));
      return;
    }
    TranslateMessage(&message);
    DispatchMessageW(&message);
  }
}

} // namespace

Controller::Controller(int number, HWND parent, Environment* environment)
    : Tracked("Controller"), m_number(number), m_parent(parent) {
  controllers()[number] = this;
  // The web view gets the controller's number, so one number names both in the log, in the failure
  // modes and in controllers() and views().
  m_view = Ref<WebView>(new WebView(number, environment));
  // Without a parent the bounds stay as they were initialised and m_window stays unset; the
  // methods that use the window test for that.
  if (!parent) return;
  // Until the host calls put_Bounds the web view fills the parent's client area. The window below
  // is created with no size and not visible; place_window() then gives it both.
  GetClientRect(parent, &m_bounds);
  // The runtime puts the web view's window into the parent, visible (IsVisible starts TRUE).
  m_window = CreateWindowExW(0, view_window_class(), L"", WS_CHILD | WS_CLIPSIBLINGS, 0, 0, 0, 0, parent, nullptr,
                             GetModuleHandleW(nullptr), nullptr);
  place_window();
}

Controller::~Controller() {
  controllers().erase(m_number);
  // A host has to call Close before its last Release. A controller whose browser process was lost
  // is excused, because the runtime has closed it already.
  if (!m_closed && !lost()) fail("controller " + std::to_string(m_number) + " released without being closed");
  // The host may hold the web view longer than the controller. Closing it here releases its
  // handlers and makes later calls on it fail.
  if (!m_closed && m_view) m_view->close();
  if (m_window && IsWindow(m_window)) DestroyWindow(m_window);
}

void Controller::place_window() {
  // Destroying the parent destroys this child window as well, so a handle that is set may no
  // longer name a window.
  if (!m_window || !IsWindow(m_window)) return;
  // The bounds are edges, while SetWindowPos takes a size: left 10 and right 210 give a width of
  // 200. The same call shows or hides the window, so put_IsVisible and put_Bounds can share it.
  SetWindowPos(m_window, nullptr, m_bounds.left, m_bounds.top, m_bounds.right - m_bounds.left,
               m_bounds.bottom - m_bounds.top,
               SWP_NOZORDER | SWP_NOACTIVATE | (m_visible ? SWP_SHOWWINDOW : SWP_HIDEWINDOW));
}

bool Controller::usable(const char* method) {
  check_thread(method);
  // The closed flag goes first: a lost controller that the host has since closed counts as closed,
  // and using it is reported as a failure. Before that the loss is not the host's doing, so the
  // refused call is just recorded.
  if (!m_closed && lost()) {
    // The runtime closed it with its browser process: the call fails, as the shell must expect.
    record({{"call", "refused: browser process gone"}, {"view", m_number}, {"method", method}});
    return false;
  }
  if (!m_closed) return true;
  fail(std::string("called on a closed controller: ") + method + " (controller " + std::to_string(m_number) + ")");
  return false;
}

HRESULT Controller::get_IsVisible(BOOL* visible) {
  if (!usable("ICoreWebView2Controller::get_IsVisible")) return invalid_state;
  return out_value(visible, m_visible ? TRUE : FALSE);
}

HRESULT Controller::put_IsVisible(BOOL visible) {
  if (!usable("ICoreWebView2Controller::put_IsVisible")) return invalid_state;
  m_visible = visible != FALSE;
  place_window();
  record({{"call", "put_IsVisible"}, {"view", m_number}, {"value", m_visible}});
  return S_OK;
}

HRESULT Controller::get_Bounds(RECT* bounds) {
  if (!usable("ICoreWebView2Controller::get_Bounds")) return invalid_state;
  return out_value(bounds, m_bounds);
}

HRESULT Controller::put_Bounds(RECT bounds) {
  if (!usable("ICoreWebView2Controller::put_Bounds")) return invalid_state;
  m_bounds = bounds;
  place_window();
  record({{"call", "put_Bounds"}, {"view", m_number}, {"bounds", {bounds.left, bounds.top, bounds.right, bounds.bottom}}});
  return S_OK;
}

HRESULT Controller::get_ZoomFactor(double* zoom) {
  if (!usable("ICoreWebView2Controller::get_ZoomFactor")) return invalid_state;
  return out_value(zoom, m_zoom);
}

HRESULT Controller::put_ZoomFactor(double zoom) {
  if (!usable("ICoreWebView2Controller::put_ZoomFactor")) return invalid_state;
  if (zoom <= 0) return E_INVALIDARG;
  m_zoom = zoom;
  record({{"call", "put_ZoomFactor"}, {"view", m_number}, {"value", zoom}});
  return S_OK;
}

HRESULT Controller::MoveFocus(COREWEBVIEW2_MOVE_FOCUS_REASON reason) {
  if (!usable("ICoreWebView2Controller::MoveFocus")) return invalid_state;
  record({{"call", "MoveFocus"}, {"view", m_number}, {"reason", static_cast<int>(reason)}});
  // "Moves focus into WebView": its window takes the keyboard focus.
  if (m_window && IsWindow(m_window)) SetFocus(m_window);
  return S_OK;
}

HRESULT Controller::get_ParentWindow(HWND* parent) {
  if (!usable("ICoreWebView2Controller::get_ParentWindow")) return invalid_state;
  return out_value(parent, m_parent);
}

HRESULT Controller::put_ParentWindow(HWND parent) {
  if (!usable("ICoreWebView2Controller::put_ParentWindow")) return invalid_state;
  m_parent = parent;
  if (m_window && IsWindow(m_window)) SetParent(m_window, parent);
  record({{"call", "put_ParentWindow"}, {"view", m_number}});
  return S_OK;
}

HRESULT Controller::NotifyParentWindowPositionChanged() {
  if (!usable("ICoreWebView2Controller::NotifyParentWindowPositionChanged")) return invalid_state;
  record({{"call", "NotifyParentWindowPositionChanged"}, {"view", m_number}});
  return S_OK;
}

HRESULT Controller::Close() {
  // Closing what the runtime closed with its lost browser process is harmless.
  const bool was_lost = !m_closed && lost();
  // A lost controller does not go through usable(), which would refuse it; the thread is checked
  // and Close succeeds. A second Close finds m_closed set, so usable() writes a failure line and
  // the host gets ERROR_INVALID_STATE.
  if (was_lost) check_thread("ICoreWebView2Controller::Close");
  else if (!usable("ICoreWebView2Controller::Close")) return invalid_state;
  // WebView2's maintainers: closing a controller inside one of its own web view's events ends in
  // an access violation when the handler returns. Inside any other handler of the runtime, Close's
  // nested message loop re-enters it.
  if (!was_lost && EventScope::inside(m_number))
    fail("controller " + std::to_string(m_number) + " closed inside one of its own web view's events");
  else if (const char* inside = RaisingEvent::current(); *inside)
    fail("controller " + std::to_string(m_number) + " closed inside a handler of " + inside +
         ": Close's nested message loop re-enters the runtime");
  // The failures above are reported but do not stop the close. The flag is set before the steps
  // below, so whatever the host calls from a handler's destructor or from the nested loop meets a
  // closed controller.
  m_closed = true;
  record(was_lost ? json{{"call", "Close"}, {"view", m_number}, {"lost", true}} : json{{"call", "Close"}, {"view", m_number}});
  // The web view is closed before the nested loop runs, so a navigation posted earlier finds it
  // closed when it is dispatched there and raises nothing.
  if (m_view) m_view->close();
  if (m_window && IsWindow(m_window)) DestroyWindow(m_window);
  m_window = nullptr;
  // Stays last: it dispatches to the host's window procedures, which may release references to
  // this controller, and no member is touched after it.
  run_nested_loop();
  return S_OK;
}

HRESULT Controller::get_CoreWebView2(ICoreWebView2** view) {
  if (!usable("ICoreWebView2Controller::get_CoreWebView2")) return invalid_state;
  // The controller works but its web view cannot be had. The pointer is set to null, so a host
  // that looks at it instead of the HRESULT finds nothing to use.
  if (failure_modes().no_core_webview == m_number) {
    if (view) *view = nullptr;
    return E_UNEXPECTED;
  }
  return out_object<ICoreWebView2>(view, m_view.get());
}

HRESULT Controller::get_DefaultBackgroundColor(COREWEBVIEW2_COLOR* color) {
  if (!usable("ICoreWebView2Controller2::get_DefaultBackgroundColor")) return invalid_state;
  return out_value(color, m_background);
}

HRESULT Controller::put_DefaultBackgroundColor(COREWEBVIEW2_COLOR color) {
  if (!usable("ICoreWebView2Controller2::put_DefaultBackgroundColor")) return invalid_state;
  m_background = color;
  record({{"call", "put_DefaultBackgroundColor"}, {"view", m_number}, {"color", {color.A, color.R, color.G, color.B}}});
  return S_OK;
}

json Controller::describe() const {
  // Starts zeroed, as does the rectangle below, so a controller without a parent is described with
  // an empty title and a rectangle of zeros.
  wchar_t title[256]{};
  if (m_parent) GetWindowTextW(m_parent, title, 256);
  RECT outer{};
  if (m_parent) GetWindowRect(m_parent, &outer);
  json result = {{"view", m_number},
                 {"closed", m_closed},
                 {"visible", m_visible},
                 // The keyboard focus is in the web view (asked on the UI thread, whose focus it is).
                 {"focused", m_window && GetFocus() == m_window},
                 {"bounds", {m_bounds.left, m_bounds.top, m_bounds.right, m_bounds.bottom}},
                 {"window", {{"exists", m_parent && IsWindow(m_parent)},
                             {"handle", reinterpret_cast<std::uintptr_t>(m_parent)},
                             {"owner", m_parent ? reinterpret_cast<std::uintptr_t>(GetWindow(m_parent, GW_OWNER)) : 0},
                             {"title", narrow(title)},
                             {"visible", m_parent && IsWindowVisible(m_parent)},
                             {"foreground", m_parent && GetForegroundWindow() == m_parent},
                             {"rect", {outer.left, outer.top, outer.right, outer.bottom}},
                             {"style", m_parent ? static_cast<long long>(GetWindowLongPtrW(m_parent, GWL_STYLE)) : 0}}}};
  // The web view's entries are merged in at the same level. The two sets of keys have none in
  // common, so nothing above is overwritten.
  if (m_view) result.update(m_view->describe());
  return result;
}

// The web view.

WebView::WebView(int number, Environment* environment)
    : Tracked("WebView"), m_number(number), m_environment(Ref<Environment>::ref(environment)),
      m_settings(new Settings(this)) {
  views()[number] = this;
}

WebView::~WebView() {
  views().erase(m_number);
  // For a web view that its controller did not close. After an earlier close() this returns at
  // once.
  close();
}

// One list for all web views. navigation() compares the entries with the beginning of the address.
std::vector<WebView::NavigationFailure>& WebView::navigation_failures() {
  static std::vector<NavigationFailure> failures;
  return failures;
}

bool WebView::answers(REFIID iid) const {
  const auto& modes = failure_modes();
  // An older runtime lacks the later interfaces too.
  if ((modes.no_webview_4 || modes.no_webview_24) && IsEqualIID(iid, IID_ICoreWebView2_24)) return false;
  // What is left to decide is version 4: no_webview_24 alone still grants it, while no_webview_4
  // denies both.
  if (!modes.no_webview_4) return true;
  return !IsEqualIID(iid, IID_ICoreWebView2_4);
}

void WebView::close() {
  if (m_closed) return;
  // Set before the handlers are released below, since their destructors may call back and must
  // find the web view closed; a nested close() then returns at once.
  m_closed = true;
  // Kills the timer, which would otherwise go on firing in the host's message loop for a web view
  // that is closed.
  renderer_responsive();
  // A handler of the host may hold a reference to this web view. Releasing the handlers here
  // breaks such a ring, which would keep both alive.
  for (auto& [name, list] : m_events) list.clear();
  // An interrupted download the host neither cancelled nor saw end may wait for ever: the runtime
  // promises to resume none by itself.
  for (const auto& [download, held] : m_downloads) {
    // The map stores the IUnknown reached through ICoreWebView2DownloadOperation, so the way back
    // has to go through the same interface before the class itself.
    auto* operation = static_cast<DownloadOperation*>(static_cast<ICoreWebView2DownloadOperation*>(held.get()));
    if (operation->state == COREWEBVIEW2_DOWNLOAD_STATE_INTERRUPTED && !operation->cancelled)
      fail("download " + std::to_string(download) + " left interrupted (reason " + std::to_string(operation->reason) +
           ") when web view " + std::to_string(m_number) + " closed: neither resumed nor cancelled by the host");
    // The host may still hold the operation; a Cancel on it after this sets its flag and posts
    // nothing.
    operation->on_cancel = nullptr;
  }
  // Drops the web view's references. An operation ends here unless the host has kept one of its
  // own.
  m_downloads.clear();
  // The environment goes with the last web view that holds it.
  m_environment.reset();
}

// Works on the web view's own flags and not on the controller's, because the host may still hold
// this pointer when the controller is gone.
bool WebView::usable(const char* method) {
  check_thread(method);
  if (!m_closed && m_lost) {
    record({{"call", "refused: browser process gone"}, {"view", m_number}, {"method", method}});
    return false;
  }
  if (!m_closed) return true;
  fail(std::string("called on a closed controller's web view: ") + method + " (view " + std::to_string(m_number) + ")");
  return false;
}

HRESULT WebView::add_handler(const char* event, IUnknown* handler, EventRegistrationToken* token) {
  // The event's name serves twice: as the tail of the method name in reports and as the key of the
  // handler list. It has to be spelt as in the method that raises the event, or the handlers are
  // not found.
  if (!usable((std::string("ICoreWebView2::add_") + event).c_str())) return invalid_state;
  if (!handler || !token) return E_POINTER;
  handlers(event).add(handler, token);
  return S_OK;
}

HRESULT WebView::remove_handler(const char* event, EventRegistrationToken token) {
  // Just the thread is checked here, not usable(), so a host may take its handlers off after
  // Close. The lists are empty by then and the token is simply not found.
  check_thread(event);
  handlers(event).remove(token);
  return S_OK;
}

HRESULT WebView::get_Settings(ICoreWebView2Settings** settings) {
  if (!usable("ICoreWebView2::get_Settings")) return invalid_state;
  if (failure_modes().no_settings == m_number) {
    if (settings) *settings = nullptr;
    return E_UNEXPECTED;
  }
  return out_object<ICoreWebView2Settings>(settings, m_settings.get());
}

HRESULT WebView::get_Profile(ICoreWebView2Profile** profile) {
  if (!usable("ICoreWebView2_13::get_Profile")) return invalid_state;
  // Each call makes a new Profile, handed out without a further AddRef. The permission states are
  // kept in the environment, so the objects agree with one another.
  if (!profile) return E_POINTER;
  *profile = new Profile(m_environment.get());
  return S_OK;
}

HRESULT WebView::get_Source(LPWSTR* uri) {
  if (!usable("ICoreWebView2::get_Source")) return invalid_state;
  return out_string(uri, m_source);
}

HRESULT WebView::Navigate(LPCWSTR uri) {
  if (!usable("ICoreWebView2::Navigate")) return invalid_state;
  if (!uri) return E_INVALIDARG;
  const std::string address = narrow(uri);
  record({{"call", "Navigate"}, {"view", m_number}, {"uri", address}});
  // The reports of an unresponsive renderer end with this call, not when the posted navigation
  // runs.
  renderer_responsive();
  // The SDK raises the navigation's events later, from the message loop.
  post([number = m_number, address] {
    // The web view may have been destroyed or closed between the call and this message; the
    // navigation is then dropped without an event.
    const auto it = views().find(number);
    if (it != views().end() && !it->second->closed()) it->second->navigation(address, false, false);
  });
  return S_OK;
}

HRESULT WebView::AddScriptToExecuteOnDocumentCreated(
    LPCWSTR script, ICoreWebView2AddScriptToExecuteOnDocumentCreatedCompletedHandler* handler) {
  if (!usable("ICoreWebView2::AddScriptToExecuteOnDocumentCreated")) return invalid_state;
  if (!script) return E_INVALIDARG;
  const std::string id = std::to_string(m_next_script++);
  const bool refused = failure_modes().scripts_fail;
  // A refused script still uses up an id but is not kept, so describe() does not list it.
  if (!refused) m_scripts.emplace_back(id, narrow(script));
  record({{"call", "AddScriptToExecuteOnDocumentCreated"}, {"view", m_number}, {"id", id}, {"refused", refused}});
  if (failure_modes().scripts_fail_sync) {
    // The failure comes after the script was kept and recorded, so it is taken back. With
    // scripts_fail set as well nothing was added, and pop_back would remove an earlier script. The
    // handler is not called on this path.
    if (!refused) m_scripts.pop_back();
    return E_FAIL;
  }
  if (handler) {
    auto done = Ref<ICoreWebView2AddScriptToExecuteOnDocumentCreatedCompletedHandler>::ref(handler);
    post([done, id, refused] {
      RaisingEvent raising("AddScriptToExecuteOnDocumentCreated's completion");
      // The wide copy of the id is a temporary that lives until Invoke returns, so the handler has
      // to copy the text if it wants to keep it.
      done->Invoke(refused ? E_FAIL : S_OK, refused ? nullptr : widen(id).c_str());
    });
  }
  return S_OK;
}

HRESULT WebView::RemoveScriptToExecuteOnDocumentCreated(LPCWSTR id) {
  if (!usable("ICoreWebView2::RemoveScriptToExecuteOnDocumentCreated")) return invalid_state;
  const std::string key = narrow_or_empty(id);
  // An unknown id removes nothing, and the call still returns S_OK.
  std::erase_if(m_scripts, [&](auto& entry) { return entry.first == key; });
  record({{"call", "RemoveScriptToExecuteOnDocumentCreated"}, {"view", m_number}, {"id", key}});
  return S_OK;
}

HRESULT WebView::ExecuteScript(LPCWSTR script, ICoreWebView2ExecuteScriptCompletedHandler* handler) {
  if (!usable("ICoreWebView2::ExecuteScript")) return invalid_state;
  if (!script) return E_INVALIDARG;
  record({{"call", "ExecuteScript"}, {"view", m_number}, {"script", narrow(script)}});
  // No script is run: a handler gets S_OK and the JSON text null later, and without a handler the
  // record is the whole effect.
  if (handler) {
    auto done = Ref<ICoreWebView2ExecuteScriptCompletedHandler>::ref(handler);
    post([done] {
      RaisingEvent raising("ExecuteScript's completion");
      done->Invoke(S_OK, L"null");
    });
  }
  return S_OK;
}

HRESULT WebView::Reload() {
  if (!usable("ICoreWebView2::Reload")) return invalid_state;
  record({{"call", "Reload"}, {"view", m_number}});
  renderer_responsive();
  // The address is taken at the time of the call, so a navigation that runs before this message
  // does not change what is reloaded.
  post([number = m_number, address = narrow(m_source)] {
    const auto it = views().find(number);
    if (it != views().end() && !it->second->closed()) it->second->navigation(address, false, false);
  });
  return S_OK;
}

HRESULT WebView::Stop() {
  if (!usable("ICoreWebView2::Stop")) return invalid_state;
  record({{"call", "Stop"}, {"view", m_number}});
  return S_OK;
}

HRESULT WebView::PostWebMessageAsJson(LPCWSTR text) {
  if (!usable("ICoreWebView2::PostWebMessageAsJson")) return invalid_state;
  record({{"call", "PostWebMessageAsJson"}, {"view", m_number}, {"message", narrow_or_empty(text)}});
  return S_OK;
}

HRESULT WebView::PostWebMessageAsString(LPCWSTR text) {
  if (!usable("ICoreWebView2::PostWebMessageAsString")) return invalid_state;
  // The page's address is recorded too, which shows a message that was posted while another page
  // than expected was current.
  record({{"call", "PostWebMessageAsString"}, {"view", m_number}, {"message", narrow_or_empty(text)},
          {"source", narrow(m_source)}});
  return S_OK;
}

HRESULT WebView::get_DocumentTitle(LPWSTR* title) {
  if (!usable("ICoreWebView2::get_DocumentTitle")) return invalid_state;
  return out_string(title, L"");
}

HRESULT WebView::get_ContainsFullScreenElement(BOOL* value) {
  if (!usable("ICoreWebView2::get_ContainsFullScreenElement")) return invalid_state;
  return out_value(value, m_full_screen ? TRUE : FALSE);
}

HRESULT WebView::AddWebResourceRequestedFilter(const LPCWSTR uri, const COREWEBVIEW2_WEB_RESOURCE_CONTEXT context) {
  if (!usable("ICoreWebView2::AddWebResourceRequestedFilter")) return invalid_state;
  if (!uri) return E_INVALIDARG;
  m_filters.emplace_back(narrow(uri), context);
  record({{"call", "AddWebResourceRequestedFilter"}, {"view", m_number}, {"uri", narrow(uri)},
          {"context", static_cast<int>(context)}});
  return S_OK;
}

HRESULT WebView::RemoveWebResourceRequestedFilter(const LPCWSTR uri, const COREWEBVIEW2_WEB_RESOURCE_CONTEXT context) {
  if (!usable("ICoreWebView2::RemoveWebResourceRequestedFilter")) return invalid_state;
  const std::string pattern = narrow_or_empty(uri);
  const auto before = m_filters.size();
  // Pattern and context must both be the same as when the filter was added; the ALL context is no
  // wildcard here. A filter added twice goes with one call.
  std::erase_if(m_filters, [&](auto& f) { return f.first == pattern && f.second == context; });
  // The SDK: removing a filter that was never added fails.
  return m_filters.size() == before ? E_INVALIDARG : S_OK;
}

bool WebView::filtered(const std::string& uri, COREWEBVIEW2_WEB_RESOURCE_CONTEXT context) const {
  for (const auto& [pattern, filter_context] : m_filters)
    if ((filter_context == COREWEBVIEW2_WEB_RESOURCE_CONTEXT_ALL || filter_context == context) && matches(pattern, uri))
      return true;
  return false;
}

json WebView::describe() const {
  json scripts = json::array();
  for (const auto& [id, text] : m_scripts) scripts.push_back(text);
  json filters = json::array();
  for (const auto& [pattern, context] : m_filters) filters.push_back({{"uri", pattern}, {"context", static_cast<int>(context)}});
  json events = json::object();
  // A list whose handlers were all removed may still be in the map and is left out, so a test sees
  // just the events that have handlers now.
  for (const auto& [name, list] : m_events)
    if (list.size() > 0) events[name] = list.size();
  return {{"source", narrow(m_source)}, {"scripts", scripts}, {"filters", filters}, {"events", events},
          {"settings", m_settings->values()}, {"full_screen", m_full_screen}, {"downloads", m_downloads.size()},
          {"lost", m_lost}};
}

json WebView::navigation(const std::string& uri, bool user_initiated, bool redirected) {
  // Marks this web view as being inside its own event for the whole navigation, the nested
  // resource request included. EventScope::inside() tells Controller::Close() so.
  EventScope scope(m_number);
  const UINT64 id = m_next_navigation++;
  json result = {{"navigation", id}, {"uri", uri}};
  Ref<NavigationStartingArgs> starting(new NavigationStartingArgs);
  starting->uri = widen(uri);
  starting->user_initiated = user_initiated;
  starting->redirected = redirected;
  starting->id = id;
  result["handlers"] = handlers("NavigationStarting").raise<ICoreWebView2NavigationStartingEventHandler>(
      "NavigationStarting", static_cast<ICoreWebView2*>(this), starting.get());
  result["cancelled"] = starting->cancel != FALSE;
  Ref<NavigationCompletedArgs> completed(new NavigationCompletedArgs);
  completed->id = id;
  // A handler may have closed the web view, which clears its handler lists. The navigation then
  // stops, here and at the two checks further down, and the result has no "success", "status" or
  // "http_status".
  if (m_closed) return result;
  if (starting->cancel) {
    // Cancelled before any request went out: no response, no status.
    completed->success = FALSE;
    completed->status = COREWEBVIEW2_WEB_ERROR_STATUS_OPERATION_CANCELED;
  } else {
    // An HTTP(S) page that loads was answered 200; a failure the test set answers as it says: a 4xx
    // page (IsSuccess FALSE with its status), window.stop() or a navigation that became a download
    // (CONNECTION_ABORTED after a 200), or no response at all (status 0).
    if (uri.rfind("http", 0) == 0) completed->http_status = 200;
    for (const auto& failure : navigation_failures())
      if (uri.rfind(failure.prefix, 0) == 0) {
        completed->success = FALSE;
        completed->status = failure.status;
        completed->http_status = failure.http_status;
      }
    // Changed before the events that follow, so a handler calling get_Source in them gets the new
    // address. A cancelled navigation leaves the old one.
    m_source = widen(uri);
    // The host is asked for the document just when the navigation is to succeed. For one the test
    // makes fail, no resource request is raised even if a filter matches.
    if (completed->success && filtered(uri, COREWEBVIEW2_WEB_RESOURCE_CONTEXT_DOCUMENT)) {
      json response = resource_request(uri, "GET", COREWEBVIEW2_WEB_RESOURCE_CONTEXT_DOCUMENT);
      result["response"] = response;
    }
    if (m_closed) return result;
    Ref<ContentLoadingArgs> loading(new ContentLoadingArgs);
    loading->id = id;
    handlers("ContentLoading").raise<ICoreWebView2ContentLoadingEventHandler>(
        "ContentLoading", static_cast<ICoreWebView2*>(this), loading.get());
  }
  // Reached by cancelled navigations too: they skip ContentLoading but still end with
  // NavigationCompleted, carrying success FALSE and the cancelled status.
  if (m_closed) return result;
  handlers("NavigationCompleted").raise<ICoreWebView2NavigationCompletedEventHandler>(
      "NavigationCompleted", static_cast<ICoreWebView2*>(this), completed.get());
  result["success"] = completed->success != FALSE;
  result["status"] = static_cast<int>(completed->status);
  result["http_status"] = completed->http_status;
  json done = {{"call", "navigation done"}, {"view", m_number}, {"uri", uri}, {"cancelled", result["cancelled"]},
               {"success", result["success"]}};
  // result["response"] is the whole answer of resource_request(), so the inner "response" is what
  // the host replied, or null when it set none.
  if (result.contains("response")) done["response"] = result["response"]["response"];
  record(std::move(done));
  return result;
}

json WebView::frame_navigation(const std::string& uri, bool user_initiated, bool redirected) {
  EventScope scope(m_number);
  // Frames draw their ids from the same counter as the page itself. Nothing follows the starting
  // event here: no request, no completion, and m_source stays as it is.
  const UINT64 id = m_next_navigation++;
  Ref<NavigationStartingArgs> starting(new NavigationStartingArgs);
  starting->uri = widen(uri);
  starting->user_initiated = user_initiated;
  starting->redirected = redirected;
  starting->id = id;
  json result = {{"navigation", id}, {"uri", uri}};
  result["handlers"] = handlers("FrameNavigationStarting").raise<ICoreWebView2NavigationStartingEventHandler>(
      "FrameNavigationStarting", static_cast<ICoreWebView2*>(this), starting.get());
  result["cancelled"] = starting->cancel != FALSE;
  record({{"call", "frame navigation done"}, {"view", m_number}, {"uri", uri}, {"cancelled", result["cancelled"]}});
  return result;
}

json WebView::resource_request(const std::string& uri, const std::string& method,
                               COREWEBVIEW2_WEB_RESOURCE_CONTEXT context) {
  // Without a matching filter the handlers are not called, and the answer has no "handlers" or
  // "response" entry.
  if (!filtered(uri, context)) return {{"filtered", false}};
  EventScope scope(m_number);
  Ref<WebResourceRequestedArgs> args(new WebResourceRequestedArgs);
  args->request->uri = widen(uri);
  args->request->method = widen(method);
  args->context = context;
  json result = {{"filtered", true}};
  result["handlers"] = handlers("WebResourceRequested").raise<ICoreWebView2WebResourceRequestedEventHandler>(
      "WebResourceRequested", static_cast<ICoreWebView2*>(this), args.get());
  // Taken when the handlers have returned. With an open deferral the host may answer later, but
  // this result does not wait for it, so "response" shows what was set up to now.
  result["deferral"] = args->deferrable.state();
  if (!args->response) {
    result["response"] = nullptr;
    return result;
  }
  // The cast is right for objects made by Environment::CreateWebResourceResponse(), so the
  // response a host sets has to come from there.
  auto* response = static_cast<WebResourceResponse*>(args->response.get());
  result["response"] = response->describe();
  return result;
}

json WebView::web_message(const std::string& source, const std::optional<std::string>& text,
                          const std::string& json_text) {
  // The SDK delivers no messages while IsWebMessageEnabled is false.
  if (!m_settings->value("IsWebMessageEnabled", true)) return {{"delivered", false}};
  EventScope scope(m_number);
  Ref<WebMessageArgs> args(new WebMessageArgs);
  args->source = widen(source);
  if (text) args->text = widen(*text);
  // A string message is given in both forms: hi becomes the text hi and the JSON "hi" with its
  // quotes, where dump() also escapes what needs it. For other messages the test's JSON is passed
  // on as it is.
  args->json_text = widen(text ? json(*text).dump() : json_text);
  const int count = handlers("WebMessageReceived").raise<ICoreWebView2WebMessageReceivedEventHandler>(
      "WebMessageReceived", static_cast<ICoreWebView2*>(this), args.get());
  return {{"delivered", true}, {"handlers", count}};
}

json WebView::new_window(const std::string& uri, bool user_initiated) {
  // No window is opened and nothing navigates: the result is what the handlers left in the
  // arguments when they returned, with the deferral possibly still open.
  EventScope scope(m_number);
  Ref<NewWindowArgs> args(new NewWindowArgs);
  args->uri = widen(uri);
  args->user_initiated = user_initiated;
  const int count = handlers("NewWindowRequested").raise<ICoreWebView2NewWindowRequestedEventHandler>(
      "NewWindowRequested", static_cast<ICoreWebView2*>(this), args.get());
  return {{"handlers", count}, {"handled", args->handled != FALSE}, {"new_window", static_cast<bool>(args->new_window)},
          {"deferral", args->deferrable.state()}};
}

json WebView::download(const json& request) {
  EventScope scope(m_number);
  static int next_download = 1;
  Ref<DownloadStartingArgs> args(new DownloadStartingArgs);
  // Refers to the object that args holds. m_downloads takes its own reference further down; for a
  // cancelled download it ends with args, unless the host has kept it.
  auto& operation = *args->operation.get();
  operation.number = next_download++;
  operation.uri = widen(request.value("uri", ""));
  operation.mime = widen(request.value("mime", "application/octet-stream"));
  operation.disposition = widen(request.value("disposition", ""));
  operation.total = request.value("total", 0);
  args->path = widen(request.value("path", ""));
  args->withheld = request.value("without_operation", false);
  const int count = handlers("DownloadStarting").raise<ICoreWebView2DownloadStartingEventHandler>(
      "DownloadStarting", static_cast<ICoreWebView2*>(this), args.get());
  // Copied after the handlers have run, so it is the path the host chose, or the test's proposal
  // if it chose none.
  operation.path = args->path;
  json result = {{"handlers", count}, {"cancel", args->cancel != FALSE}, {"handled", args->handled != FALSE},
                 {"path", narrow(args->path)}, {"download", operation.number},
                 {"deferral", args->deferrable.state()}};
  // The web view may have been closed by a handler, and close() has then emptied the map already,
  // so nothing may be added to it.
  if (!args->cancel && !m_closed) {
    m_downloads[operation.number] = Ref<IUnknown>::ref(static_cast<ICoreWebView2DownloadOperation*>(&operation));
    // Captures numbers instead of references: a reference to the operation, stored in the
    // operation, would keep it alive for ever. Both are looked up again when the function runs,
    // since the view may be closed or the download gone by then.
    operation.on_cancel = [view = m_number, download = operation.number] {
      const auto found = views().find(view);
      if (found == views().end() || found->second->closed()) return;
      WebView* owner = found->second;
      const auto held = owner->m_downloads.find(download);
      if (held == owner->m_downloads.end()) return;
      auto* cancelled = static_cast<DownloadOperation*>(static_cast<ICoreWebView2DownloadOperation*>(held->second.get()));
      cancelled->state = COREWEBVIEW2_DOWNLOAD_STATE_INTERRUPTED;
      cancelled->reason = COREWEBVIEW2_DOWNLOAD_INTERRUPT_REASON_USER_CANCELED;
      // Not resumable, so raise_download_state() removes the download from the map after the
      // handlers have run.
      cancelled->can_resume = FALSE;
      owner->raise_download_state(download);
    };
    result["state_handlers"] = operation.state_changed.size();
  }
  return result;
}

json WebView::download_state(int number, const json& change) {
  const auto it = m_downloads.find(number);
  if (it == m_downloads.end()) return {{"error", "no download " + std::to_string(number) + " in progress"}};
  Ref<IUnknown> held = it->second;
  auto* operation = static_cast<DownloadOperation*>(static_cast<ICoreWebView2DownloadOperation*>(held.get()));
  const std::string state = change.value("state", "in_progress");
  // A word other than "completed" and "interrupted" counts as in progress, as does a change
  // without a state.
  const auto next = state == "completed"     ? COREWEBVIEW2_DOWNLOAD_STATE_COMPLETED
                    : state == "interrupted" ? COREWEBVIEW2_DOWNLOAD_STATE_INTERRUPTED
                                             : COREWEBVIEW2_DOWNLOAD_STATE_IN_PROGRESS;
  if (operation->cancelled) return {{"error", "download " + std::to_string(number) + " was cancelled by the host"}};
  // raise_download_state() drops interruptions that cannot be resumed, so the downloads that meet
  // this test were interrupted with can_resume true. Going from one interruption to another needs
  // no resume.
  if (operation->state == COREWEBVIEW2_DOWNLOAD_STATE_INTERRUPTED && next != COREWEBVIEW2_DOWNLOAD_STATE_INTERRUPTED) {
    // Out of an interruption only by a resume: the runtime's own for the three reasons it may
    // resume itself (from 0 bytes), otherwise only after the host's Resume().
    if (!operation->resumes_itself() && !operation->resume_asked)
      return {{"error", "the runtime does not resume interrupt reason " + std::to_string(operation->reason) +
                            " by itself, and the host did not call Resume()"}};
    // With 500 bytes received and the reason FILE_TOO_SHORT, a change to in_progress without
    // Resume() starts again from 0. After a Resume() by the host the 500 stay.
    if (operation->resumes_itself() && !operation->resume_asked) operation->received = 0;
  }
  operation->state = next;
  if (next == COREWEBVIEW2_DOWNLOAD_STATE_INTERRUPTED) {
    operation->reason = static_cast<COREWEBVIEW2_DOWNLOAD_INTERRUPT_REASON>(change.value("reason", 0));
    operation->can_resume = change.value("can_resume", false);
    // An earlier Resume() does not count for this interruption; the host has to ask again.
    operation->resume_asked = false;
  } else {
    operation->reason = COREWEBVIEW2_DOWNLOAD_INTERRUPT_REASON_NONE;
    operation->can_resume = FALSE;
  }
  // A change without "received" keeps the current count, which is 0 if the download has just
  // restarted by itself.
  operation->received = change.value("received", operation->received);
  return raise_download_state(number);
}

json WebView::raise_download_state(int number) {
  const auto it = m_downloads.find(number);
  if (it == m_downloads.end()) return {{"handlers", 0}};
  // Used again after the handlers have run. One of them may close the web view, which empties the
  // map, and this reference then keeps the operation alive. Erasing a number that is already gone
  // does no harm.
  Ref<IUnknown> held = it->second;
  auto* operation = static_cast<DownloadOperation*>(static_cast<ICoreWebView2DownloadOperation*>(held.get()));
  EventScope scope(m_number);
  const int count = operation->state_changed.raise<ICoreWebView2StateChangedEventHandler>(
      "StateChanged", static_cast<ICoreWebView2DownloadOperation*>(operation), static_cast<IUnknown*>(nullptr));
  // A download that ended (or cannot resume) is let go, as the runtime lets it go.
  if (operation->state == COREWEBVIEW2_DOWNLOAD_STATE_COMPLETED ||
      (operation->state == COREWEBVIEW2_DOWNLOAD_STATE_INTERRUPTED && !operation->can_resume))
    m_downloads.erase(number);
  return {{"handlers", count}};
}

json WebView::full_screen(bool value) {
  EventScope scope(m_number);
  // Set before the event, because the event carries no value: the handler has to ask
  // get_ContainsFullScreenElement for it.
  m_full_screen = value;
  const int count = handlers("ContainsFullScreenElementChanged").raise<ICoreWebView2ContainsFullScreenElementChangedEventHandler>(
      "ContainsFullScreenElementChanged", static_cast<ICoreWebView2*>(this), static_cast<IUnknown*>(nullptr));
  return {{"handlers", count}};
}

json WebView::permission(const std::string& uri, int kind, bool user_initiated) {
  static int next_request = 1;
  const auto saved_key = std::make_pair(origin_of(uri), kind);
  const auto& saved = m_environment->saved_permissions();
  // A state the profile keeps answers the request without the event.
  if (const auto it = saved.find(saved_key); it != saved.end())
    return {{"handlers", 0}, {"state", static_cast<int>(it->second)}, {"from_profile", true}, {"decided", true},
            {"deferral", nullptr}};
  EventScope scope(m_number);
  Ref<PermissionArgs> args(new PermissionArgs);
  args->uri = widen(uri);
  args->kind = static_cast<COREWEBVIEW2_PERMISSION_KIND>(kind);
  args->user_initiated = user_initiated;
  args->number = next_request++;
  const int count = handlers("PermissionRequested").raise<ICoreWebView2PermissionRequestedEventHandler>(
      "PermissionRequested", static_cast<ICoreWebView2*>(this), args.get());
  // The answer is read when the handler returns, or once its deferral completes.
  auto decide = [args, view = m_number, environment = m_environment, saved_key] {
    // From here on put_State is refused, so the state saved and recorded below is the final one.
    args->decided = true;
    // A request left at DEFAULT is not saved even though SavesInProfile starts TRUE, so the next
    // request of the origin and kind raises the event again.
    if (args->saves_in_profile && args->state != COREWEBVIEW2_PERMISSION_STATE_DEFAULT)
      environment->save_permission(saved_key, args->state);
    record({{"call", "permission decided"}, {"view", view}, {"request", args->number},
            {"state", static_cast<int>(args->state)}, {"saved_in_profile", args->saves_in_profile != FALSE}});
  };
  // A deferral completed inside the handler is decided at once, as on_complete would not be called
  // any more. With an open one the decision waits for Complete, and the result below says
  // "decided" false with the state so far.
  if (args->deferrable.deferral && !args->deferrable.deferral->completed) args->deferrable.deferral->on_complete = decide;
  else decide();
  return {{"handlers", count}, {"request", args->number}, {"state", static_cast<int>(args->state)},
          {"decided", args->decided}, {"deferral", args->deferrable.state()}};
}

json WebView::process_failed(int kind) {
  const auto failed = static_cast<COREWEBVIEW2_PROCESS_FAILED_KIND>(kind);
  // The browser process serves every web view of the environment: all of them are closed by the
  // runtime and each raises the event.
  std::vector<Ref<WebView>> affected;
  if (failed == COREWEBVIEW2_PROCESS_FAILED_KIND_BROWSER_PROCESS_EXITED) {
    // The web views are collected first, with references: a handler may destroy or create
    // controllers, which changes views() and would upset a loop over it. Closed ones and those of
    // other environments are left out.
    for (const auto& [number, view] : views())
      if (!view->closed() && view->environment() == m_environment.get()) affected.push_back(Ref<WebView>::ref(view));
    if (m_environment) m_environment->lost = true;
    // All of them are marked before the first handler is called, so a handler that turns to
    // another of these web views finds its calls refused there too.
    for (auto& view : affected) view->lose();
  } else {
    affected.push_back(Ref<WebView>::ref(this));
  }
  int count = 0;
  for (auto& view : affected) {
    EventScope scope(view->number());
    Ref<ProcessFailedArgs> args(new ProcessFailedArgs);
    args->kind = failed;
    count += view->handlers("ProcessFailed").raise<ICoreWebView2ProcessFailedEventHandler>(
        "ProcessFailed", static_cast<ICoreWebView2*>(view.get()), args.get());
  }
  return {{"handlers", count}, {"views", affected.size()}};
}

namespace {

// The thread timers of the unresponsive renderers' reports: timer -> web view.
std::map<UINT_PTR, int>& unresponsive_timers() {
  static std::map<UINT_PTR, int> timers;
  return timers;
}

void CALLBACK on_unresponsive_timer(HWND, UINT, UINT_PTR timer, DWORD) {
  // KillTimer does not take back a WM_TIMER already in the queue, so a tick may still come for a
  // timer that was removed from the map.
  const auto entry = unresponsive_timers().find(timer);
  if (entry == unresponsive_timers().end()) return;
  const auto view = views().find(entry->second);
  if (view != views().end()) view->second->report_unresponsive();
}

} // namespace

json WebView::renderer_unresponsive(int every_ms) {
  // Ends earlier reports first. A web view has one timer, and starting a second would overwrite
  // the id needed to kill the first. Intervals below 10 ms are raised to 10.
  renderer_responsive();
  // A thread timer of the UI thread: each report comes from the host's own message loop.
  m_unresponsive_timer = SetTimer(nullptr, 0, static_cast<UINT>(std::max(every_ms, 10)), on_unresponsive_timer);
  if (!m_unresponsive_timer) return {{"error", "SetTimer failed"}};
  // With a null window SetTimer chooses the id itself, so the map is filled with what it returned;
  // the callback gets that id and finds the web view's number by it.
  unresponsive_timers()[m_unresponsive_timer] = m_number;
  record({{"call", "renderer unresponsive"}, {"view", m_number}, {"every_ms", every_ms}});
  // The first report comes at once, not after the interval. The timer is entered before it, so a
  // handler that closes or navigates the web view finds a timer to stop.
  report_unresponsive();
  return {{"reporting", true}};
}

json WebView::renderer_responsive() {
  // Without a timer nothing is recorded, which lets Navigate, Reload and close() call this
  // unconditionally.
  if (!m_unresponsive_timer) return {{"reporting", false}};
  KillTimer(nullptr, m_unresponsive_timer);
  unresponsive_timers().erase(m_unresponsive_timer);
  m_unresponsive_timer = 0;
  record({{"call", "renderer responsive"}, {"view", m_number}});
  return {{"reporting", false}};
}

void WebView::report_unresponsive() {
  // After the browser process is lost the timer may go on firing, but it reports nothing more for
  // this web view.
  if (m_closed || m_lost) return;
  record({{"call", "unresponsive reported"}, {"view", m_number}});
  // This kind concerns one renderer, so process_failed() raises the event on this web view alone
  // and marks nothing as lost.
  process_failed(COREWEBVIEW2_PROCESS_FAILED_KIND_RENDER_PROCESS_UNRESPONSIVE);
}

json WebView::profile_permission(const json& request) {
  // Takes effect at once and raises no event, unlike SetPermissionState, which saves from the
  // message loop. Both build the key with origin_of(), so a full address works here too.
  m_environment->save_permission(std::make_pair(origin_of(request.value("origin", "")), request.value("kind", 0)),
                                 static_cast<COREWEBVIEW2_PERMISSION_STATE>(request.value("state", 0)));
  return json::object();
}

json WebView::notification(const json& request) {
  static int next_notification = 1;
  // The runtime makes no notification for a page whose origin the profile has not granted them.
  const auto& saved = m_environment->saved_permissions();
  const auto granted = saved.find(
      std::make_pair(origin_of(request.value("origin", "")), static_cast<int>(COREWEBVIEW2_PERMISSION_KIND_NOTIFICATIONS)));
  // A missing entry counts like a denial: the test has to have ALLOW saved for the origin first,
  // for instance through profile_permission().
  if (granted == saved.end() || granted->second != COREWEBVIEW2_PERMISSION_STATE_ALLOW)
    return {{"handlers", 0}, {"refused", true}};
  EventScope scope(m_number);
  Ref<NotificationArgs> args(new NotificationArgs);
  args->origin = widen(request.value("origin", ""));
  // args holds this reference and goes when the method returns. The notification lives on just
  // while the host keeps it or the arguments, and after that close_notification() no longer finds
  // its number.
  args->notification = Ref<Notification>(new Notification(next_notification++));
  args->notification->title = widen(request.value("title", ""));
  args->notification->body = widen(request.value("body", ""));
  args->notification->tag = widen(request.value("tag", ""));
  args->notification->silent = request.value("silent", false) ? TRUE : FALSE;
  const int count = handlers("NotificationReceived").raise<ICoreWebView2NotificationReceivedEventHandler>(
      "NotificationReceived", static_cast<ICoreWebView2*>(this), args.get());
  // The flags are read as the handlers left them. A host that took a deferral, or reports the
  // notification shown later, is not yet reflected in this answer.
  return {{"handlers", count}, {"notification", args->notification->number},
          {"handled", args->notification->handled}, {"shown", args->notification->shown},
          {"deferral", args->deferrable.state()}};
}

} // namespace webview2_double
