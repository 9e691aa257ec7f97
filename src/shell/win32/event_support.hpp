// What the web view's event handlers share: the web view's strings, the page a web view shows, and
// the one way a handler is registered and finds its window again.
#pragma once

#include "shell/win32/win32_shell.hpp"
#include "shell/win32/webview_loader.hpp"

#include <expected>
#include <string>
#include <typeinfo>
#include <utility>

namespace desktop::win32 {

// A string the web view hands out (CoTaskMemAlloc'd UTF-16), as UTF-8; empty when there is none.
std::string take_string(LPWSTR text);

// The address the web view shows.
std::string source_of(ICoreWebView2* view);

// Handlers find their window again by label, on the UI thread where the web view raises events;
// a window that has gone, or whose web view is another now, is simply not there.
ShellWindow* window_for(Win32Shell* shell, const std::string& label, ICoreWebView2* sender);

// The IID of each event handler interface the client registers: the one place an interface is named
// beside its IID. An interface missing here does not compile.
template <class Handler>
inline constexpr const IID* handler_iid = nullptr;
template <>
inline constexpr const IID* handler_iid<ICoreWebView2NavigationStartingEventHandler> =
    &IID_ICoreWebView2NavigationStartingEventHandler;
template <>
inline constexpr const IID* handler_iid<ICoreWebView2NewWindowRequestedEventHandler> =
    &IID_ICoreWebView2NewWindowRequestedEventHandler;
template <>
inline constexpr const IID* handler_iid<ICoreWebView2ContentLoadingEventHandler> =
    &IID_ICoreWebView2ContentLoadingEventHandler;
template <>
inline constexpr const IID* handler_iid<ICoreWebView2NavigationCompletedEventHandler> =
    &IID_ICoreWebView2NavigationCompletedEventHandler;
template <>
inline constexpr const IID* handler_iid<ICoreWebView2WebResourceRequestedEventHandler> =
    &IID_ICoreWebView2WebResourceRequestedEventHandler;
template <>
inline constexpr const IID* handler_iid<ICoreWebView2WebMessageReceivedEventHandler> =
    &IID_ICoreWebView2WebMessageReceivedEventHandler;
template <>
inline constexpr const IID* handler_iid<ICoreWebView2DownloadStartingEventHandler> =
    &IID_ICoreWebView2DownloadStartingEventHandler;
template <>
inline constexpr const IID* handler_iid<ICoreWebView2StateChangedEventHandler> =
    &IID_ICoreWebView2StateChangedEventHandler;
template <>
inline constexpr const IID* handler_iid<ICoreWebView2ProcessFailedEventHandler> =
    &IID_ICoreWebView2ProcessFailedEventHandler;
template <>
inline constexpr const IID* handler_iid<ICoreWebView2ContainsFullScreenElementChangedEventHandler> =
    &IID_ICoreWebView2ContainsFullScreenElementChangedEventHandler;
template <>
inline constexpr const IID* handler_iid<ICoreWebView2PermissionRequestedEventHandler> =
    &IID_ICoreWebView2PermissionRequestedEventHandler;
template <>
inline constexpr const IID* handler_iid<ICoreWebView2NotificationReceivedEventHandler> =
    &IID_ICoreWebView2NotificationReceivedEventHandler;
template <>
inline constexpr const IID* handler_iid<ICoreWebView2NotificationCloseRequestedEventHandler> =
    &IID_ICoreWebView2NotificationCloseRequestedEventHandler;

// The sender and argument types of an event handler's Invoke.
template <class Invoke>
struct EventSignature;
template <class Handler, class Sender, class Args>
struct EventSignature<HRESULT (STDMETHODCALLTYPE Handler::*)(Sender, Args)> {
  using sender = Sender;
  using args = Args;
};

// The name of a handler interface, for messages ("ICoreWebView2NavigationStartingEventHandler").
template <class Handler>
std::string handler_name() {
  std::string name = typeid(Handler).name();
  const auto first_letter = name.find_first_not_of("0123456789");
  return first_letter == std::string::npos ? name : name.substr(first_letter);
}

// Registers `function` for one event of `source` through its registration method `add`
// (&ICoreWebView2::add_NavigationStarting and the like): the handler interface, its IID and its
// arguments all follow from `add`. The token, or what the source answered if it refused.
template <class Source, class Owner, class Handler, class Function>
std::expected<EventRegistrationToken, std::string>
add_event_handler(Source* source, HRESULT(STDMETHODCALLTYPE Owner::*add)(Handler*, EventRegistrationToken*),
                  Function function) {
  static_assert(handler_iid<Handler> != nullptr, "handler_iid has no entry for this handler interface");
  using Signature = EventSignature<decltype(&Handler::Invoke)>;
  auto handler = make_handler<Handler, typename Signature::sender, typename Signature::args>(*handler_iid<Handler>,
                                                                                             std::move(function));
  EventRegistrationToken token{};
  if (const HRESULT added = (static_cast<Owner*>(source)->*add)(handler.get(), &token); FAILED(added))
    return std::unexpected("the web view refused a handler of " + handler_name<Handler>() + ": " +
                           web_view_error(added));
  return token;
}

// What an event of a window that has gone gets: nothing, the web view's default stands.
struct LeaveAsItIs {
  template <class Args>
  void operator()(Args) const {}
};

// Attaches `handle(window, args)` to one event of the window's web view (`source` is the web view
// under the interface that has `add`). Each time the event is raised its window is found again the
// same way (window_for); for a window that has gone, or a web view that is not its own any more,
// `orphaned(args)` runs instead. A registration the web view refuses is an error: the window has no
// web view it can stand behind.
template <class Source, class Owner, class Handler, class Handle, class Orphaned = LeaveAsItIs>
Status on_event(ShellWindow& window, Source* source,
                HRESULT(STDMETHODCALLTYPE Owner::*add)(Handler*, EventRegistrationToken*), Handle handle,
                Orphaned orphaned = {}) {
  using Signature = EventSignature<decltype(&Handler::Invoke)>;
  static_assert(std::is_same_v<typename Signature::sender, ICoreWebView2*>, "not an event of the web view");
  auto added = add_event_handler(
      source, add,
      [shell = window.shell, label = window.label, handle = std::move(handle),
       orphaned = std::move(orphaned)](ICoreWebView2* sender, typename Signature::args args) -> HRESULT {
        if (ShellWindow* target = window_for(shell, label, sender)) handle(*target, args);
        else orphaned(args);
        return S_OK;
      });
  if (!added) return std::unexpected(added.error());
  return {};
}

} // namespace desktop::win32
