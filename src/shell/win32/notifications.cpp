/*
 * Puts a page's notification on the desktop and carries its end back to the page.
 * connect_notifications checks the grant and calls show, which tries a toast first and then the
 * balloon. Toasts are tracked in m_toasts_shown by the notification's raw pointer, the single
 * balloon in m_shown. A toast's entry is erased before the other side is told of its end, so a
 * late event finds nothing and does nothing. The balloon's events arrive as messages at a hidden
 * window, which finds its object through GWLP_USERDATA.
 */
#include "shell/win32/notifications.hpp"

#include "desktop/permissions/policy.hpp"
#include "platform/windows/win_text.hpp"
#include "quorvale/build_config.hpp"
#include "shell/callback_barrier.hpp"
#include "shell/win32/event_support.hpp"
#include "shell/win32/toast_content.hpp"
#include "shell/win32/win32_shell.hpp"

#include <algorithm>
#include <iostream>

namespace desktop::win32 {

namespace {

constexpr UINT icon_id = 1;
constexpr int application_icon = 32512;

// Copies `text` into a fixed field of NOTIFYICONDATAW, cut to fit.
template <std::size_t N>
void copy_into(wchar_t (&field)[N], const std::wstring& text) {
  // One place is kept for the terminator, which copy does not write: szInfoTitle has 64
  // characters, so a title of 70 keeps its first 63.
  const std::size_t length = std::min(text.size(), N - 1);
  text.copy(field, length);
  field[length] = L'\0';
}

std::wstring notification_text(ICoreWebView2Notification* notification,
                               HRESULT (STDMETHODCALLTYPE ICoreWebView2Notification::*get)(LPWSTR*)) {
  LPWSTR raw = nullptr;
  (notification->*get)(&raw);
  return platform::widen(take_string(raw));
}

} // namespace

DesktopNotifications::DesktopNotifications(Win32Shell& shell) : m_shell(shell) {
  // The class belongs to the process, so the static registers it on the first construction only.
  // If the window cannot be created, m_window stays null and show_balloon refuses.
  static const bool registered = [] {
    WNDCLASSEXW window_class{};
    window_class.cbSize = sizeof window_class;
    window_class.lpfnWndProc = procedure;
    window_class.hInstance = GetModuleHandleW(nullptr);
    window_class.lpszClassName = notifications_window_class;
    return RegisterClassExW(&window_class) != 0;
  }();
  (void)registered;
  // A hidden top-level window: the notification area sends its events to a window it can find.
  m_window = CreateWindowExW(0, notifications_window_class, L"", WS_POPUP, 0, 0, 0, 0, nullptr, nullptr,
                             GetModuleHandleW(nullptr), this);
}

DesktopNotifications::~DesktopNotifications() {
  // The handlers hold a plain `this`, so they are removed while it is valid. The map is emptied
  // before the toasts go: an end reported during the reset then finds no entry.
  for (auto& [raised, shown] : m_toasts_shown) raised->remove_CloseRequested(shown.close_requested);
  m_toasts_shown.clear();
  // The page's toasts go with the client.
  m_toasts.reset();
  if (m_icon_shown) {
    NOTIFYICONDATAW data = icon_data();
    Shell_NotifyIconW(NIM_DELETE, &data);
  }
  if (m_shown && m_shown->notification) m_shown->notification->remove_CloseRequested(m_shown->close_requested);
  if (m_window) {
    // DestroyWindow still sends messages through procedure; with the pointer cleared, a
    // notification event arriving then is ignored.
    SetWindowLongPtrW(m_window, GWLP_USERDATA, 0);
    DestroyWindow(m_window);
  }
}

NOTIFYICONDATAW DesktopNotifications::icon_data() const {
  NOTIFYICONDATAW data{};
  data.cbSize = sizeof data;
  data.hWnd = m_window;
  data.uID = icon_id;
  return data;
}

// show_toast gets its own reference, so the notification is still there for the balloon when the
// toast fails. A false result leaves no report.
bool DesktopNotifications::show(const std::string& label, ComPtr<ICoreWebView2Notification> notification) {
  if (!notification) return false;
  // Which way each one went, for the tests that read the shell's decisions.
  if (toasts() && show_toast(label, notification)) {
    m_shell.report({"notification-shown", label, notification_path_name(NotificationPath::toast)});
    return true;
  }
  if (!show_balloon(label, notification)) return false;
  m_shell.report({"notification-shown", label, notification_path_name(NotificationPath::balloon)});
  return true;
}

Toasts* DesktopNotifications::toasts() {
  // The flag is set before the attempt, so a system without toasts is asked once and the null
  // result stands for every later call.
  if (!std::exchange(m_toasts_asked, true)) {
    ToastOffer offer;
    m_toasts = Toasts::create(platform::widen(m_shell.setup().context.app_id),
                              [shell = &m_shell](std::function<void()> work) { shell->ui().post(std::move(work)); },
                              offer);
  }
  return m_toasts.get();
}

bool DesktopNotifications::show_toast(const std::string& label, ComPtr<ICoreWebView2Notification> notification) {
  const std::string title =
      platform::narrow(notification_text(notification.get(), &ICoreWebView2Notification::get_Title));
  const std::string body = platform::narrow(notification_text(notification.get(), &ICoreWebView2Notification::get_Body));
  BOOL silent = FALSE;
  notification->get_IsSilent(&silent);
  // The raw pointer is the map key and what both callbacks capture. The entry's ComPtr keeps the
  // object alive, so its address cannot pass to another notification while the entry stands; a
  // ComPtr captured in the object's own handler would be a reference cycle.
  ICoreWebView2Notification* raised = notification.get();
  const int toast = m_toasts->show(toast_xml(title.empty() ? std::string(build::product_name) : title, body, silent),
                                   [this, raised](ToastEnd how) { toast_ended(raised, how); });
  if (toast == 0) return false;
  auto close_requested = add_event_handler(raised, &ICoreWebView2Notification::add_CloseRequested,
                                           [this, raised](ICoreWebView2Notification*, IUnknown*) -> HRESULT {
                                             // Withdrawn by the page: it needs no word back.
                                             const auto it = m_toasts_shown.find(raised);
                                             if (it == m_toasts_shown.end()) return S_OK;
                                             const Shown shown = it->second;
                                             m_toasts_shown.erase(it);
                                             raised->remove_CloseRequested(shown.close_requested);
                                             if (m_toasts) m_toasts->hide(shown.toast);
                                             return S_OK;
                                           });
  if (!close_requested) {
    std::cerr << "Quorvale could not follow a notification: " << close_requested.error() << std::endl;
    // Taken back because show goes on to the balloon, and the user would otherwise get the same
    // notification twice.
    m_toasts->hide(toast);
    return false;
  }
  m_toasts_shown[raised] = Shown{label, std::move(notification), *close_requested, toast};
  return true;
}

void DesktopNotifications::toast_ended(ICoreWebView2Notification* raised, ToastEnd how) {
  const auto it = m_toasts_shown.find(raised);
  if (it == m_toasts_shown.end()) return;
  // The copy holds a reference past the erase, so `raised` stays valid for the calls below. A
  // click ends in ReportClicked alone, any other end in ReportClosed.
  const Shown shown = it->second;
  m_toasts_shown.erase(it);
  raised->remove_CloseRequested(shown.close_requested);
  if (how == ToastEnd::clicked) return clicked(shown.label, shown.notification);
  if (how == ToastEnd::failed) std::cerr << "Quorvale: the system could not show a notification" << std::endl;
  shown.notification->ReportClosed();
}

void DesktopNotifications::clicked(const std::string& label, const ComPtr<ICoreWebView2Notification>& notification) {
  m_shell.report({"notification-clicked", label,
                  platform::narrow(notification_text(notification.get(), &ICoreWebView2Notification::get_Title))});
  // Focus is asked for only when the window could be shown. The page hears of the click either
  // way, after the attempt to bring its window back.
  if (auto shown = m_shell.show(label); !shown)
    std::cerr << "Quorvale: notification clicked: " << shown.error() << std::endl;
  else
    (void)m_shell.focus(label);
  notification->ReportClicked();
}

bool DesktopNotifications::show_balloon(const std::string& label, ComPtr<ICoreWebView2Notification> notification) {
  if (!m_window) return false;
  // One at a time: a new notification takes the place of the one shown.
  if (m_shown) end(true);
  NOTIFYICONDATAW data = icon_data();
  // NIF_INFO makes this a balloon. NIF_SHOWTIP keeps the standard tooltip, which version 4 of the
  // icon's behaviour otherwise suppresses.
  data.uFlags = NIF_MESSAGE | NIF_ICON | NIF_TIP | NIF_INFO | NIF_SHOWTIP;
  data.uCallbackMessage = notification_event_message;
  data.hIcon = LoadIconW(GetModuleHandleW(nullptr), MAKEINTRESOURCEW(application_icon));
  if (!data.hIcon) data.hIcon = LoadIconW(nullptr, MAKEINTRESOURCEW(32516)); // IDI_INFORMATION
  copy_into(data.szTip, platform::widen(build::product_name));
  std::wstring title = notification_text(notification.get(), &ICoreWebView2Notification::get_Title);
  copy_into(data.szInfoTitle, title.empty() ? platform::widen(build::product_name) : title);
  const std::wstring body = notification_text(notification.get(), &ICoreWebView2Notification::get_Body);
  // An empty text would take the balloon away instead of showing it.
  copy_into(data.szInfo, body.empty() ? L" " : body);
  data.dwInfoFlags = NIIF_USER | NIIF_LARGE_ICON;
  BOOL silent = FALSE;
  notification->get_IsSilent(&silent);
  if (silent) data.dwInfoFlags |= NIIF_NOSOUND;
  const bool shown = Shell_NotifyIconW(m_icon_shown ? NIM_MODIFY : NIM_ADD, &data) != FALSE;
  if (!shown) {
    std::cerr << "Quorvale could not show a notification in the notification area" << std::endl;
    return false;
  }
  if (!m_icon_shown) {
    // The version belongs to the icon, so it is requested again after each NIM_ADD. procedure
    // depends on it: it reads the event from where version 4 puts it.
    data.uVersion = NOTIFYICON_VERSION_4;
    Shell_NotifyIconW(NIM_SETVERSION, &data);
  }
  m_icon_shown = true;
  ICoreWebView2Notification* raised = notification.get();
  auto close_requested = add_event_handler(raised, &ICoreWebView2Notification::add_CloseRequested,
                                           [this, raised](ICoreWebView2Notification* sender, IUnknown*) -> HRESULT {
                                             // Withdrawn by the page: it needs no word back.
                                             if (m_shown && m_shown->notification.get() == raised && sender == raised)
                                               end(false);
                                             return S_OK;
                                           });
  if (!close_requested) {
    // One the page could not withdraw is not shown here: the web view shows it in its own way.
    std::cerr << "Quorvale could not follow a notification: " << close_requested.error() << std::endl;
    // m_shown is not set yet, so end would return at once; the icon is deleted directly.
    NOTIFYICONDATAW gone = icon_data();
    Shell_NotifyIconW(NIM_DELETE, &gone);
    m_icon_shown = false;
    return false;
  }
  m_shown = Shown{label, std::move(notification), *close_requested};
  return true;
}

void DesktopNotifications::end(bool report) {
  if (!m_shown) return;
  // Moved out and reset before the calls into the web view, so a nested end returns at the first
  // check. `report` is false when the page already knows: it withdrew the notification or was told
  // of the click.
  Shown shown = std::move(*m_shown);
  m_shown.reset();
  shown.notification->remove_CloseRequested(shown.close_requested);
  if (report) shown.notification->ReportClosed();
  if (m_icon_shown) {
    NOTIFYICONDATAW data = icon_data();
    Shell_NotifyIconW(NIM_DELETE, &data);
    m_icon_shown = false;
  }
}

void DesktopNotifications::on_event(UINT event) {
  if (!m_shown) return;
  switch (event) {
  case NIN_BALLOONUSERCLICK:
  case NIN_SELECT:
  case NIN_KEYSELECT: {
    // clicked takes both by reference; these copies stay valid should m_shown be reset while the
    // shell brings the window back.
    const std::string label = m_shown->label;
    ComPtr<ICoreWebView2Notification> notification = m_shown->notification;
    clicked(label, notification);
    end(false);
    break;
  }
  // The system also sends this when the user dismisses the balloon, so both count as closed.
  case NIN_BALLOONTIMEOUT: end(true); break;
  default: break;
  }
}

LRESULT CALLBACK DesktopNotifications::procedure(HWND window, UINT message, WPARAM wparam, LPARAM lparam) {
  // Stores the `this` given to CreateWindowExW. The message still goes on to DefWindowProcW, whose
  // result lets the creation continue.
  if (message == WM_NCCREATE) {
    const auto* create = reinterpret_cast<const CREATESTRUCTW*>(lparam);
    SetWindowLongPtrW(window, GWLP_USERDATA, reinterpret_cast<LONG_PTR>(create->lpCreateParams));
  } else if (message == notification_event_message) {
    if (auto* self = reinterpret_cast<DesktopNotifications*>(GetWindowLongPtrW(window, GWLP_USERDATA)))
      guarded("notification event", [&] { self->on_event(LOWORD(lparam)); });
    return 0;
  }
  return DefWindowProcW(window, message, wparam, lparam);
}

// Only what the core grants the window's own pages reaches the user (a grant the web view may still
// hold in its profile from elsewhere does not count); the rest, and what a window that has gone
// receives, is dropped.
void drop_notification(ICoreWebView2NotificationReceivedEventArgs* args) { args->put_Handled(TRUE); }

Status connect_notifications(ShellWindow& window) {
  // An older runtime shows notifications itself, with no way back to the window.
  auto view = window.view.as<ICoreWebView2_24>(IID_ICoreWebView2_24);
  // This counts as success: the window works without the event.
  if (!view) return {};
  return on_event(
      window, view.get(), &ICoreWebView2_24::add_NotificationReceived,
      [](ShellWindow& target, ICoreWebView2NotificationReceivedEventArgs* args) {
        LPWSTR raw = nullptr;
        args->get_SenderOrigin(&raw);
        const std::string origin = take_string(raw);
        ComPtr<ICoreWebView2Notification> notification;
        args->get_Notification(notification.put());
        Win32Shell* shell = target.shell;
        // A missing notification counts as not granted. The decision takes in both the page the
        // view shows now and the sender's origin.
        const bool granted = notification && shell->permissions().state(target.trusted_origin,
                                                                         source_of(target.view.get()), origin,
                                                                         permission_kind_name(
                                                                             PermissionKind::notifications)) ==
                                                 PermissionState::granted;
        if (!granted) return drop_notification(args);
        // Shown by the client, so that a click brings the window back; where the desktop cannot show
        // it, the web view shows it in its own way.
        if (shell->notifications().show(target.label, notification)) {
          // Set only once the desktop has it, since a handled event stops the web view from
          // showing its own.
          args->put_Handled(TRUE);
          notification->ReportShown();
        }
      },
      drop_notification);
}

} // namespace desktop::win32
