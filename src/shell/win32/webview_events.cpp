// The web view's events of one window, each a thin COM layer over the core's and the shell's
// tested rules.
#include "desktop/crash_recovery.hpp"
#include "desktop/downloads/reports.hpp"
#include "platform/windows/win_text.hpp"
#include "shell/common/bridge_script.hpp"
#include "shell/common/error_page.hpp"
#include "shell/win32/bridge_source.hpp"
#include "shell/win32/event_support.hpp"
#include "shell/win32/local_origin.hpp"
#include "shell/win32/resources.hpp"
#include "shell/win32/web_app.hpp"
#include "shell/win32/win32_shell.hpp"

#include <shlwapi.h>

#include <iostream>
#include <map>
#include <memory>
#include <utility>
#include <vector>

namespace desktop::win32 {

namespace {

std::filesystem::path take_path(LPWSTR text) {
  if (!text) return {};
  std::filesystem::path result(text);
  CoTaskMemFree(text);
  return result;
}

// The address the window shows now, if it still exists.
std::optional<std::string> page_of(Win32Shell* shell, const std::string& label) {
  ShellWindow* window = shell->find(label);
  if (!window || !window->view) return std::nullopt;
  return source_of(window->view.get());
}

Status on_navigation_starting(ShellWindow& window) {
  return on_event(window, window.view.get(), &ICoreWebView2::add_NavigationStarting,
                  [](ShellWindow& target, ICoreWebView2NavigationStartingEventArgs* args) {
                    LPWSTR uri = nullptr;
                    args->get_Uri(&uri);
                    BOOL user_initiated = FALSE;
                    args->get_IsUserInitiated(&user_initiated);
                    // Raised for top-level navigations only; frames have events of their own. What
                    // the user did not start is the page's own.
                    const auto source =
                        user_initiated != FALSE ? NavigationSource::user : NavigationSource::top_level;
                    if (!allow_navigation(target.handlers, target.navigation, error_page_address(), take_string(uri),
                                          source))
                      args->put_Cancel(TRUE);
                  });
}

// Handled without a new web view: nothing opens, in the client or anywhere else, also for a window
// that is going.
void refuse_new_window(ICoreWebView2NewWindowRequestedEventArgs* args) { args->put_Handled(TRUE); }

Status on_new_window(ShellWindow& window) {
  return on_event(
      window, window.view.get(), &ICoreWebView2::add_NewWindowRequested,
      [](ShellWindow& target, ICoreWebView2NewWindowRequestedEventArgs* args) {
        refuse_new_window(args);
        LPWSTR uri = nullptr;
        args->get_Uri(&uri);
        const std::string address = take_string(uri);
        if (target.handlers.new_window) target.handlers.new_window(address);
      },
      refuse_new_window);
}

// Shows the shell's error page in place of the page at `failing_url`, which its "Try again" loads,
// and so does the window by itself when the core says when.
void show_error_page(ShellWindow& window, const std::string& failing_url, ErrorPageCause cause) {
  window.shell->watch_system_events();
  window.error_page_retry = failing_url;
  window.error_page_cause = cause;
  const auto next_attempt =
      window.handlers.error_page ? window.handlers.error_page({cause, window.error_page_retry}) : std::nullopt;
  window.error_page = load_error_page(resources::load_error, window.language, window.error_page_retry, next_attempt,
                                      resources::error_countdown);
  window.navigation.error_page_pending = true;
  window.view->Navigate(platform::widen(error_page_address()).c_str());
}

// A navigation the server answered, whatever its status (a page of the service's own saying "not
// found" or "sign in again" is shown as sent): the web view reports an answer with a 4xx status as
// unsuccessful too. Only a runtime with the version 2 arguments can tell; without them every
// unsuccessful navigation counts as unanswered.
bool answered(ICoreWebView2NavigationCompletedEventArgs* args) {
  ComPtr<ICoreWebView2NavigationCompletedEventArgs2> with_status;
  if (FAILED(args->QueryInterface(IID_ICoreWebView2NavigationCompletedEventArgs2,
                                  reinterpret_cast<void**>(with_status.put()))) ||
      !with_status)
    return false;
  int status = 0;
  if (FAILED(with_status->get_HttpStatusCode(&status))) return false;
  return status >= 100;
}

Status on_page_loads(ShellWindow& window) {
  auto started = on_event(window, window.view.get(), &ICoreWebView2::add_ContentLoading,
                          [](ShellWindow& target, ICoreWebView2ContentLoadingEventArgs*) {
                            target.shown_address = source_of(target.view.get());
                            if (!target.navigation.error_page_pending && target.handlers.page_load)
                              target.handlers.page_load(LoadEvent::started, target.shown_address);
                          });
  if (!started) return started;
  return on_event(window, window.view.get(), &ICoreWebView2::add_NavigationCompleted,
                  [](ShellWindow& target, ICoreWebView2NavigationCompletedEventArgs* args) {
                    BOOL success = FALSE;
                    args->get_IsSuccess(&success);
                    COREWEBVIEW2_WEB_ERROR_STATUS status = COREWEBVIEW2_WEB_ERROR_STATUS_UNKNOWN;
                    args->get_WebErrorStatus(&status);
                    // Refused navigations end as cancelled, and a navigation that became a download
                    // ends as aborted: neither is a page that failed to load.
                    const bool cancelled = status == COREWEBVIEW2_WEB_ERROR_STATUS_OPERATION_CANCELED ||
                                           status == COREWEBVIEW2_WEB_ERROR_STATUS_CONNECTION_ABORTED;
                    const std::string address = source_of(target.view.get());
                    const bool loaded = success != FALSE || (!cancelled && answered(args));
                    const CompletedLoad load = completed_load(target.navigation, loaded, cancelled, target.local);
                    if (load.report_finished && target.handlers.page_load)
                      target.handlers.page_load(LoadEvent::finished, address);
                    // A page the server answered is shown as sent: what shows the error page had no
                    // answer.
                    if (load.show_error_page) show_error_page(target, address, ErrorPageCause::unreachable);
                  });
}

Status on_local_origin(ShellWindow& window, ICoreWebView2Environment* environment) {
  for (const auto& filter : local_origin_filters())
    if (const HRESULT added = window.view->AddWebResourceRequestedFilter(platform::widen(filter).c_str(),
                                                                         COREWEBVIEW2_WEB_RESOURCE_CONTEXT_ALL);
        FAILED(added))
      return std::unexpected("the web view refused the local pages' filter: " + web_view_error(added));
  return on_event(window, window.view.get(), &ICoreWebView2::add_WebResourceRequested,
                  [environment = ComPtr<ICoreWebView2Environment>::ref(environment)](
                      ShellWindow& target, ICoreWebView2WebResourceRequestedEventArgs* args) {
                    ComPtr<ICoreWebView2WebResourceRequest> request;
                    args->get_Request(request.put());
                    LPWSTR raw = nullptr;
                    request->get_Uri(&raw);
                    const std::string uri = take_string(raw);
                    Win32Shell* shell = target.shell;
                    LocalResponse answer =
                        target.navigation.error_page_pending && uri == error_page_address()
                            ? error_page_response(target.error_page, sha256_source(resources::error_countdown))
                            : local_origin_response(shell->setup().context.packed_pages, uri,
                                                    shell->content_security_policy());
                    ComPtr<IStream> body;
                    *body.put() = SHCreateMemStream(reinterpret_cast<const BYTE*>(answer.body.data()),
                                                    static_cast<UINT>(answer.body.size()));
                    ComPtr<ICoreWebView2WebResourceResponse> response;
                    environment->CreateWebResourceResponse(body.get(), answer.status,
                                                           platform::widen(answer.reason).c_str(),
                                                           platform::widen(answer.headers).c_str(), response.put());
                    args->put_Response(response.get());
                  });
}

Status on_bridge_messages(ShellWindow& window) {
  return on_event(
      window, window.view.get(), &ICoreWebView2::add_WebMessageReceived,
      [](ShellWindow& target, ICoreWebView2WebMessageReceivedEventArgs* args) {
        // The sender's address as the web view knows it, not as the page says.
        LPWSTR raw_source = nullptr;
        args->get_Source(&raw_source);
        std::string source = take_string(raw_source);
        LPWSTR text = nullptr;
        if (FAILED(args->TryGetWebMessageAsString(&text))) return; // only the relay's strings
        std::string body = take_string(text);
        // The reply may be sent, and dropped, on a worker thread: it holds no reference to the web
        // view, whose objects belong to the UI thread, and finds it again there.
        auto reply = [shell = target.shell, label = target.label, sender = target.view.get(),
                      body](bool ok, std::string json) {
          shell->ui().post([shell, label, sender, body, ok, json = std::move(json)] {
            // Only to the same web view, and only while it still shows a local page.
            ShellWindow* window = window_for(shell, label, sender);
            if (!window) return;
            const auto page = parse_url(source_of(window->view.get()));
            const auto message = bridge_reply_text(body, ok, json);
            if (page && is_local_page_url(*page) && message)
              window->view->PostWebMessageAsString(platform::widen(*message).c_str());
          });
        };
        auto message = bridge_message_from(target.label, std::move(source), std::move(body), std::move(reply));
        if (message) target.shell->setup().on_bridge_message(std::move(*message));
      });
}

// A download the client announced as started, followed until its end is reported: exactly once,
// whatever comes first (the web view's state, the client giving up on an interruption, the window
// or the web view's browser process going).
struct FollowedDownload {
  Win32Shell* shell = nullptr;
  std::string label;
  std::string url;
  std::filesystem::path path;
  // To cancel it with; let go once it has ended (the operation's handler holds only the number).
  ComPtr<ICoreWebView2DownloadOperation> operation;
  int interruptions = 0;
  UINT_PTR timer = 0;
};

// The downloads being followed, by number (UI thread only), and the interrupted ones' timers.
std::map<int, std::shared_ptr<FollowedDownload>>& followed_downloads() {
  static std::map<int, std::shared_ptr<FollowedDownload>> followed;
  return followed;
}
std::map<UINT_PTR, int>& interruption_timers() {
  static std::map<UINT_PTR, int> timers;
  return timers;
}

void stop_timer(FollowedDownload& download) {
  if (!download.timer) return;
  KillTimer(nullptr, download.timer);
  interruption_timers().erase(std::exchange(download.timer, 0));
}

// Reports the end once, releases the download's name with it, and removes what a failed download
// left of its file.
void end_download(int number, bool success, bool report = true) {
  const auto it = followed_downloads().find(number);
  if (it == followed_downloads().end()) return;
  const std::shared_ptr<FollowedDownload> download = it->second;
  followed_downloads().erase(it);
  stop_timer(*download);
  download->operation.reset();
  if (!success && !download->path.empty()) {
    std::error_code ignored;
    std::filesystem::remove(download->path, ignored);
  }
  const auto end = download_end(success ? DownloadState::completed : DownloadState::interrupted, download->url,
                                page_of(download->shell, download->label), download->path);
  ShellWindow* owner = download->shell->find(download->label);
  if (report && end && owner && owner->handlers.download_finished) owner->handlers.download_finished(*end);
}

// Gives up on an interrupted download: the web view stops it, the client reports it failed.
void cancel_download(int number, bool report = true) {
  const auto it = followed_downloads().find(number);
  if (it == followed_downloads().end()) return;
  if (auto operation = it->second->operation) operation->Cancel();
  end_download(number, false, report);
}

void CALLBACK interruption_timed_out(HWND, UINT, UINT_PTR timer, DWORD) {
  KillTimer(nullptr, timer);
  const auto it = interruption_timers().find(timer);
  if (it == interruption_timers().end()) return;
  const int number = it->second;
  interruption_timers().erase(it);
  if (const auto download = followed_downloads().find(number); download != followed_downloads().end())
    download->second->timer = 0;
  cancel_download(number);
}

// The causes the web view may resume by itself, restarting the download from its first byte.
bool resumes_itself(COREWEBVIEW2_DOWNLOAD_INTERRUPT_REASON reason) {
  return reason == COREWEBVIEW2_DOWNLOAD_INTERRUPT_REASON_SERVER_NO_RANGE ||
         reason == COREWEBVIEW2_DOWNLOAD_INTERRUPT_REASON_FILE_HASH_MISMATCH ||
         reason == COREWEBVIEW2_DOWNLOAD_INTERRUPT_REASON_FILE_TOO_SHORT;
}

void download_state_changed(int number, ICoreWebView2DownloadOperation* changed) {
  const auto it = followed_downloads().find(number);
  if (it == followed_downloads().end()) return; // already ended (a cancellation's own report)
  FollowedDownload& download = *it->second;
  COREWEBVIEW2_DOWNLOAD_STATE state = COREWEBVIEW2_DOWNLOAD_STATE_INTERRUPTED;
  if (FAILED(changed->get_State(&state))) state = COREWEBVIEW2_DOWNLOAD_STATE_INTERRUPTED;
  LPWSTR path = nullptr;
  if (SUCCEEDED(changed->get_ResultFilePath(&path)) && path) {
    if (auto result = take_path(path); !result.empty()) download.path = std::move(result);
  }
  if (state == COREWEBVIEW2_DOWNLOAD_STATE_COMPLETED) return end_download(number, true);
  if (state == COREWEBVIEW2_DOWNLOAD_STATE_IN_PROGRESS) return stop_timer(download); // back again
  BOOL can_resume = FALSE;
  if (FAILED(changed->get_CanResume(&can_resume))) can_resume = FALSE;
  COREWEBVIEW2_DOWNLOAD_INTERRUPT_REASON reason = COREWEBVIEW2_DOWNLOAD_INTERRUPT_REASON_NONE;
  changed->get_InterruptReason(&reason);
  switch (interruption_step(can_resume != FALSE, resumes_itself(reason), download.interruptions)) {
  case InterruptionStep::fail: return end_download(number, false);
  case InterruptionStep::cancel: return cancel_download(number);
  case InterruptionStep::resume:
    if (FAILED(changed->Resume())) return cancel_download(number);
    [[fallthrough]];
  case InterruptionStep::wait:
    stop_timer(download);
    download.timer = SetTimer(nullptr, 0, static_cast<UINT>(std::chrono::milliseconds(interruption_wait).count()),
                              interruption_timed_out);
    // Without a timer nothing would end the wait: give up now.
    if (!download.timer) return cancel_download(number);
    interruption_timers()[download.timer] = number;
    return;
  }
}

// A download the client cannot follow to its end is not started; neither is one whose window
// has gone.
void refuse_download(ICoreWebView2DownloadStartingEventArgs* args) { args->put_Cancel(TRUE); }

void download_starting(ShellWindow& target, ICoreWebView2DownloadStartingEventArgs* args) {
  ComPtr<ICoreWebView2DownloadOperation> operation;
  if (FAILED(args->get_DownloadOperation(operation.put())) || !operation) return refuse_download(args);
  LPWSTR raw = nullptr;
  operation->get_Uri(&raw);
  const std::string url = take_string(raw);
  LPWSTR raw_proposed = nullptr;
  args->get_ResultFilePath(&raw_proposed);
  std::filesystem::path proposed = take_path(raw_proposed);
  static int next_number = 1;
  const int number = next_number++;
  // Followed before the handler announces it, so that its end is reported whatever happens.
  auto download = std::make_shared<FollowedDownload>();
  download->shell = target.shell;
  download->label = target.label;
  download->url = url;
  followed_downloads()[number] = download;
  const DownloadStart start =
      start_download(target.handlers, url, source_of(target.view.get()), std::move(proposed));
  if (!start.allowed) {
    followed_downloads().erase(number);
    return refuse_download(args);
  }
  download->path = start.destination;
  download->operation = operation;
  // The client shows downloads in its own window, not in the web view's.
  const bool taken = SUCCEEDED(args->put_ResultFilePath(start.destination.c_str())) &&
                     SUCCEEDED(args->put_Handled(TRUE));
  const auto followed =
      taken ? add_event_handler(operation.get(), &ICoreWebView2DownloadOperation::add_StateChanged,
                                [number](ICoreWebView2DownloadOperation* changed, IUnknown*) -> HRESULT {
                                  download_state_changed(number, changed);
                                  return S_OK;
                                })
            : std::unexpected(std::string("the web view did not take the download's file"));
  if (!followed) {
    // Announced but not to be followed: it ends here, as failed.
    std::cerr << "Quorvale desktop: a download could not be followed: " << followed.error() << std::endl;
    refuse_download(args);
    end_download(number, false);
  }
}

Status on_downloads(ShellWindow& window) {
  // An older runtime has no download events: its own download handling stands.
  auto view = window.view.as<ICoreWebView2_4>(IID_ICoreWebView2_4);
  if (!view) return {};
  return on_event(window, view.get(), &ICoreWebView2_4::add_DownloadStarting, download_starting, refuse_download);
}

// The end of the page's process leaves the web view blank; the window comes back as the core's
// recovery rule says. A lost browser process takes every web view with it: the shell makes them
// again. Other processes' ends leave the page as it is (the web view recovers from those itself).
Status on_process_failed(ShellWindow& window) {
  return on_event(
      window, window.view.get(), &ICoreWebView2::add_ProcessFailed,
      [](ShellWindow& target, ICoreWebView2ProcessFailedEventArgs* args) {
        COREWEBVIEW2_PROCESS_FAILED_KIND kind = COREWEBVIEW2_PROCESS_FAILED_KIND_BROWSER_PROCESS_EXITED;
        args->get_ProcessFailedKind(&kind);
        if (kind == COREWEBVIEW2_PROCESS_FAILED_KIND_BROWSER_PROCESS_EXITED) return target.shell->browser_process_exited();
        if (kind != COREWEBVIEW2_PROCESS_FAILED_KIND_RENDER_PROCESS_EXITED) return;
        const std::string page = source_of(target.view.get());
        const bool on_error_page = !target.local && page == error_page_address();
        const Recovery recovery = recover_from_crash(
            target.crashes, std::chrono::steady_clock::now(), target.local, page,
            on_error_page ? std::optional<std::string_view>(target.error_page_retry) : std::nullopt);
        switch (recovery.action) {
        case Recovery::Action::reload: target.view->Reload(); break;
        case Recovery::Action::show_error_page:
          // After a crash loop the page is not tried again by itself: it would bring the loop back.
          show_error_page(target, recovery.retry_address,
                          recovery.repeated ? ErrorPageCause::repeated_crash : target.error_page_cause);
          break;
        case Recovery::Action::leave: std::cerr << crash_loop_notice(target.label) << std::endl; break;
        }
      });
}

Status on_full_screen(ShellWindow& window) {
  return on_event(window, window.view.get(), &ICoreWebView2::add_ContainsFullScreenElementChanged,
                  [](ShellWindow& target, IUnknown*) {
                    BOOL full_screen = FALSE;
                    target.view->get_ContainsFullScreenElement(&full_screen);
                    target.native->set_full_screen(full_screen != FALSE);
                  });
}

} // namespace

void end_downloads(Win32Shell& shell, const std::string& label, bool report) {
  std::vector<int> numbers;
  for (const auto& [number, download] : followed_downloads())
    if (download->shell == &shell && download->label == label) numbers.push_back(number);
  for (const int number : numbers) cancel_download(number, report);
}

Status connect_web_view_events(ShellWindow& window, ICoreWebView2Environment* environment) {
  for (const auto& connect : {on_navigation_starting, on_new_window, on_page_loads})
    if (auto connected = connect(window); !connected) return connected;
  if (auto connected = on_local_origin(window, environment); !connected) return connected;
  if (window.local)
    if (auto connected = on_bridge_messages(window); !connected) return connected;
  for (const auto& connect : {on_downloads, on_process_failed, on_full_screen, connect_permission_requests,
                              connect_notifications})
    if (auto connected = connect(window); !connected) return connected;
  return {};
}

} // namespace desktop::win32
