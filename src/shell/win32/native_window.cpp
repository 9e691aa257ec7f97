#include "shell/win32/native_window.hpp"

#include "platform/windows/win_text.hpp"
#include "shell/callback_barrier.hpp"

#include <shobjidl.h>

#include <algorithm>
#include <cstdio>

namespace desktop::win32 {

namespace {

constexpr const wchar_t* class_name = L"QuorvaleWindow";
constexpr int application_icon = 32512;

void register_class() {
  static const bool registered = [] {
    const HINSTANCE module = GetModuleHandleW(nullptr);
    WNDCLASSEXW window_class{};
    window_class.cbSize = sizeof window_class;
    window_class.style = CS_HREDRAW | CS_VREDRAW;
    window_class.lpfnWndProc = DefWindowProcW;
    window_class.hInstance = module;
    window_class.hCursor = LoadCursorW(nullptr, MAKEINTRESOURCEW(32512)); // IDC_ARROW
    window_class.hbrBackground = reinterpret_cast<HBRUSH>(COLOR_WINDOW + 1);
    window_class.lpszClassName = class_name;
    // The executable's own icon (group 32512) for every window, in both sizes the system draws.
    window_class.hIcon = static_cast<HICON>(LoadImageW(module, MAKEINTRESOURCEW(application_icon), IMAGE_ICON,
                                                       GetSystemMetrics(SM_CXICON), GetSystemMetrics(SM_CYICON), 0));
    window_class.hIconSm =
        static_cast<HICON>(LoadImageW(module, MAKEINTRESOURCEW(application_icon), IMAGE_ICON,
                                      GetSystemMetrics(SM_CXSMICON), GetSystemMetrics(SM_CYSMICON), 0));
    return RegisterClassExW(&window_class) != 0;
  }();
  (void)registered;
}

DWORD style_for(const WindowDescription& description) {
  if (!description.decorated) return WS_POPUP | WS_CLIPCHILDREN | (description.resizable ? WS_THICKFRAME : 0);
  DWORD style = WS_OVERLAPPEDWINDOW | WS_CLIPCHILDREN;
  if (!description.resizable) style &= ~(WS_THICKFRAME | WS_MAXIMIZEBOX);
  return style;
}

DWORD extended_style_for(const WindowDescription& description) {
  DWORD style = 0;
  // A tool window gets no taskbar button, owned or not.
  if (description.skip_taskbar) style |= WS_EX_TOOLWINDOW;
  if (!description.focus) style |= WS_EX_NOACTIVATE;
  return style;
}

UINT dpi_of(HWND window) {
  const UINT dpi = GetDpiForWindow(window);
  return dpi == 0 ? USER_DEFAULT_SCREEN_DPI : dpi;
}

// The outer size of a client area of `inner` logical pixels at the window's DPI.
SIZE outer_for(HWND window, Size inner) {
  const UINT dpi = dpi_of(window);
  RECT rect{0, 0, scale_to_dpi(inner.width, dpi), scale_to_dpi(inner.height, dpi)};
  AdjustWindowRectExForDpi(&rect, static_cast<DWORD>(GetWindowLongPtrW(window, GWL_STYLE)), FALSE,
                           static_cast<DWORD>(GetWindowLongPtrW(window, GWL_EXSTYLE)), dpi);
  return SIZE{rect.right - rect.left, rect.bottom - rect.top};
}

RECT work_area_of(HWND window) {
  MONITORINFO info{};
  info.cbSize = sizeof info;
  GetMonitorInfoW(MonitorFromWindow(window, MONITOR_DEFAULTTONEAREST), &info);
  return info.rcWork;
}

// Where an owned window starts: its owner's top-left corner, inside the owner's monitor's work
// area (a minimised owner's corner is off every screen).
POINT start_beside(HWND owner) {
  const RECT area = work_area_of(owner);
  RECT rect{};
  if (IsIconic(owner) || !GetWindowRect(owner, &rect)) return POINT{area.left, area.top};
  return POINT{std::clamp(rect.left, area.left, std::max(area.left, area.right - 1)),
               std::clamp(rect.top, area.top, std::max(area.top, area.bottom - 1))};
}

HBRUSH dark_background_brush() {
  static const HBRUSH brush = CreateSolidBrush(background_colour(true));
  return brush;
}

} // namespace

int scale_to_dpi(int logical, UINT dpi) { return MulDiv(logical, static_cast<int>(dpi), USER_DEFAULT_SCREEN_DPI); }

RECT fit_to_work_area(POINT wanted, SIZE outer, const RECT& work_area) {
  const LONG width = std::min(outer.cx, work_area.right - work_area.left);
  const LONG height = std::min(outer.cy, work_area.bottom - work_area.top);
  const LONG x = std::clamp(wanted.x, work_area.left, work_area.right - width);
  const LONG y = std::clamp(wanted.y, work_area.top, work_area.bottom - height);
  return RECT{x, y, x + width, y + height};
}

bool system_uses_dark_mode() {
  DWORD light = 1;
  DWORD size = sizeof light;
  const LSTATUS status = RegGetValueW(HKEY_CURRENT_USER, L"Software\\Microsoft\\Windows\\CurrentVersion\\Themes\\Personalize",
                                      L"AppsUseLightTheme", RRF_RT_REG_DWORD, nullptr, &light, &size);
  return status == ERROR_SUCCESS && light == 0;
}

// The system's own window colour in light mode; in dark mode the dark grey of its dark windows.
COLORREF background_colour(bool dark) { return dark ? RGB(32, 32, 32) : GetSysColor(COLOR_WINDOW); }

bool system_uses_high_contrast() {
  HIGHCONTRASTW contrast{};
  contrast.cbSize = sizeof contrast;
  return SystemParametersInfoW(SPI_GETHIGHCONTRAST, sizeof contrast, &contrast, 0) &&
         (contrast.dwFlags & HCF_HIGHCONTRASTON) != 0;
}

WindowColours window_colours(bool dark_mode, bool high_contrast) {
  if (high_contrast) return WindowColours{false, GetSysColor(COLOR_WINDOW)};
  return WindowColours{dark_mode, background_colour(dark_mode)};
}

std::expected<void, std::string> take_application_id(std::string_view app_id) {
  const HRESULT set = SetCurrentProcessExplicitAppUserModelID(platform::widen(app_id).c_str());
  if (FAILED(set)) {
    char code[16];
    std::snprintf(code, sizeof code, "0x%08lX", static_cast<unsigned long>(set));
    return std::unexpected(std::string("the taskbar refused the application id (") + code + ")");
  }
  return {};
}

SetWindowAttribute dwm_set_window_attribute() {
  static const SetWindowAttribute function = []() -> SetWindowAttribute {
    HMODULE dwm = LoadLibraryExW(L"dwmapi.dll", nullptr, LOAD_LIBRARY_SEARCH_SYSTEM32);
    if (!dwm) return nullptr;
    return reinterpret_cast<SetWindowAttribute>(
        reinterpret_cast<void*>(GetProcAddress(dwm, "DwmSetWindowAttribute")));
  }();
  return function;
}

bool set_dark_title_bar(HWND window, bool dark, SetWindowAttribute set) {
  if (!set) return false;
  const BOOL value = dark ? TRUE : FALSE;
  return SUCCEEDED(set(window, dwm_use_immersive_dark_mode, &value, sizeof value));
}

std::expected<std::unique_ptr<NativeWindow>, std::string>
NativeWindow::create(const WindowDescription& description, HWND owner, NativeWindowEvents events) {
  register_class();
  std::unique_ptr<NativeWindow> window(new NativeWindow(std::move(events), description.focus));
  window->m_min_inner_size = description.min_inner_size;
  const std::wstring title = platform::widen(description.title);
  // Hidden at first: sized for its monitor's DPI before anyone sees it. An owned window starts on
  // its owner's monitor, so that it gets that monitor's DPI now and not on its first move there
  // (a pop-up window left to the system would start at the screen's corner).
  POINT start{CW_USEDEFAULT, CW_USEDEFAULT};
  SIZE size{CW_USEDEFAULT, CW_USEDEFAULT};
  if (owner) {
    start = start_beside(owner);
    size = SIZE{1, 1};
  }
  HWND handle = CreateWindowExW(extended_style_for(description), class_name, title.c_str(), style_for(description),
                                start.x, start.y, size.cx, size.cy, owner, nullptr, GetModuleHandleW(nullptr), nullptr);
  if (!handle) return std::unexpected(platform::system_error_text(GetLastError()));
  window->m_window = handle;
  SetWindowLongPtrW(handle, GWLP_USERDATA, reinterpret_cast<LONG_PTR>(window.get()));
  SetWindowLongPtrW(handle, GWLP_WNDPROC, reinterpret_cast<LONG_PTR>(window_procedure));
  window->apply_colours(false);
  window->apply_size(description.inner_size, description.centered);
  if (description.visible) window->show();
  return window;
}

NativeWindow::~NativeWindow() {
  if (!m_window) return;
  // Destroyed by its owner: no event reaches this object any more.
  SetWindowLongPtrW(m_window, GWLP_USERDATA, 0);
  DestroyWindow(m_window);
}

void NativeWindow::apply_size(Size inner, bool centered) {
  const SIZE outer = outer_for(m_window, inner);
  const RECT area = work_area_of(m_window);
  POINT wanted{};
  if (centered) {
    wanted = POINT{area.left + (area.right - area.left - outer.cx) / 2, area.top + (area.bottom - area.top - outer.cy) / 2};
  } else {
    RECT current{};
    GetWindowRect(m_window, &current);
    wanted = POINT{current.left, current.top};
  }
  // A window larger than the work area (a large window on a small screen at 150 %) would run
  // below the screen, taking its buttons and the downloads window in its corner with it.
  const RECT placed = fit_to_work_area(wanted, outer, area);
  SetWindowPos(m_window, nullptr, placed.left, placed.top, placed.right - placed.left, placed.bottom - placed.top,
               SWP_NOZORDER | SWP_NOACTIVATE);
}

void NativeWindow::apply_colours(bool changed) {
  m_colours = window_colours(system_uses_dark_mode(), system_uses_high_contrast());
  set_dark_title_bar(m_window, m_colours.dark_title_bar);
  InvalidateRect(m_window, nullptr, TRUE);
  if (changed && m_events.colours_changed) guarded("colour change", [&] { m_events.colours_changed(); });
}

LRESULT CALLBACK NativeWindow::window_procedure(HWND window, UINT message, WPARAM wparam, LPARAM lparam) {
  auto* self = reinterpret_cast<NativeWindow*>(GetWindowLongPtrW(window, GWLP_USERDATA));
  if (!self) return DefWindowProcW(window, message, wparam, lparam);
  // Nothing thrown reaches the message loop: a message whose handling failed counts as handled.
  return guarded("window message", LRESULT{0}, [&] { return self->handle_message(message, wparam, lparam); });
}

LRESULT NativeWindow::handle_message(UINT message, WPARAM wparam, LPARAM lparam) {
  switch (message) {
  case WM_CLOSE:
    // A close request that failed keeps the window: nothing of it is lost.
    if (guarded("close request", false, [&] { return !m_events.close_requested || m_events.close_requested(); }))
      DestroyWindow(m_window);
    return 0;
  case WM_DESTROY: {
    const HWND window = m_window;
    m_window = nullptr;
    SetWindowLongPtrW(window, GWLP_USERDATA, 0);
    // May delete this object (and its events): nothing of it is touched afterwards.
    if (auto destroyed = m_events.destroyed) guarded("window removal", destroyed);
    return 0;
  }
  case WM_SIZE:
    if (m_events.resized) {
      RECT client{};
      GetClientRect(m_window, &client);
      guarded("window resize", [&] { m_events.resized(client); });
    }
    return 0;
  case WM_GETMINMAXINFO:
    if (m_min_inner_size) {
      // Never more than the work area: the window must fit on a small screen.
      const SIZE minimum = outer_for(m_window, *m_min_inner_size);
      const RECT area = work_area_of(m_window);
      auto* info = reinterpret_cast<MINMAXINFO*>(lparam);
      info->ptMinTrackSize =
          POINT{std::min(minimum.cx, area.right - area.left), std::min(minimum.cy, area.bottom - area.top)};
    }
    return 0;
  case WM_SETFOCUS:
    // The web view inside has its own windows: the keys go there, not to this window.
    if (m_events.focused) guarded("focus", [&] { m_events.focused(); });
    return 0;
  case WM_ACTIVATE:
    // Activated while the focus stayed on this window (Alt+Tab back to it) brings no WM_SETFOCUS:
    // the focus goes into the web view on activation too. Minimised, nothing takes the focus.
    if (LOWORD(wparam) != WA_INACTIVE && HIWORD(wparam) == 0 && m_events.focused) {
      DefWindowProcW(m_window, message, wparam, lparam);
      if (m_window && m_events.focused) guarded("focus", [&] { m_events.focused(); });
      return 0;
    }
    break;
  case WM_MOVE:
    // Raised for every move (WM_WINDOWPOSCHANGED sends it): pop-ups of the page follow.
    if (m_events.moved) guarded("window move", [&] { m_events.moved(); });
    return 0;
  case WM_ERASEBKGND:
    if (!m_colours.dark_title_bar) break;
    {
      RECT client{};
      GetClientRect(m_window, &client);
      FillRect(reinterpret_cast<HDC>(wparam), &client, dark_background_brush());
    }
    return 1;
  case WM_SETTINGCHANGE:
    // The user switched between light and dark mode, or high contrast on or off.
    if (wparam == SPI_SETHIGHCONTRAST ||
        (lparam && std::wstring_view(reinterpret_cast<const wchar_t*>(lparam)) == L"ImmersiveColorSet"))
      apply_colours(true);
    break;
  case WM_SYSCOLORCHANGE:
    // Another high-contrast theme: other system colours.
    apply_colours(true);
    break;
  case WM_QUERYENDSESSION:
    // Nothing here is left unsaved: the session may end.
    return TRUE;
  case WM_ENDSESSION:
    if (wparam && m_events.session_ending) guarded("session end", [&] { m_events.session_ending(); });
    return 0;
  case WM_DPICHANGED: {
    const auto* suggested = reinterpret_cast<const RECT*>(lparam);
    SetWindowPos(m_window, nullptr, suggested->left, suggested->top, suggested->right - suggested->left,
                 suggested->bottom - suggested->top, SWP_NOZORDER | SWP_NOACTIVATE);
    return 0;
  }
  case WM_MOUSEACTIVATE:
    if (!m_focus) return MA_NOACTIVATE;
    break;
  default:
    break;
  }
  return DefWindowProcW(m_window, message, wparam, lparam);
}

void NativeWindow::show() { ShowWindow(m_window, m_focus ? SW_SHOW : SW_SHOWNOACTIVATE); }

void NativeWindow::hide() { ShowWindow(m_window, SW_HIDE); }

void NativeWindow::focus() {
  if (IsIconic(m_window)) ShowWindow(m_window, SW_RESTORE);
  if (!SetForegroundWindow(m_window) || GetForegroundWindow() != m_window) {
    // The system keeps the foreground for the program the user works in: the taskbar button
    // flashes until the user turns to this window.
    FLASHWINFO flash{};
    flash.cbSize = sizeof flash;
    flash.hwnd = m_window;
    flash.dwFlags = FLASHW_ALL | FLASHW_TIMERNOFG;
    FlashWindowEx(&flash);
  }
  SetFocus(m_window);
}

// Posted: a close asked for inside one of the web view's own events runs after that event returns,
// never closing the controller that raised it while it is still being served.
void NativeWindow::request_close() { PostMessageW(m_window, WM_CLOSE, 0, 0); }

Position NativeWindow::client_position() const {
  POINT origin{0, 0};
  ClientToScreen(m_window, &origin);
  return Position{origin.x, origin.y};
}

Size NativeWindow::client_size() const {
  RECT client{};
  GetClientRect(m_window, &client);
  return Size{client.right - client.left, client.bottom - client.top};
}

Size NativeWindow::outer_size() const {
  RECT outer{};
  GetWindowRect(m_window, &outer);
  return Size{outer.right - outer.left, outer.bottom - outer.top};
}

void NativeWindow::move(Position outer_top_left) {
  SetWindowPos(m_window, nullptr, outer_top_left.x, outer_top_left.y, 0, 0,
               SWP_NOSIZE | SWP_NOZORDER | SWP_NOACTIVATE);
}

void NativeWindow::set_full_screen(bool full_screen) {
  if (full_screen == m_full_screen) return;
  m_full_screen = full_screen;
  if (full_screen) {
    m_saved_style = GetWindowLongPtrW(m_window, GWL_STYLE);
    m_saved_placement.length = sizeof m_saved_placement;
    GetWindowPlacement(m_window, &m_saved_placement);
    MONITORINFO info{};
    info.cbSize = sizeof info;
    GetMonitorInfoW(MonitorFromWindow(m_window, MONITOR_DEFAULTTONEAREST), &info);
    SetWindowLongPtrW(m_window, GWL_STYLE, (m_saved_style & ~WS_OVERLAPPEDWINDOW) | WS_POPUP);
    const RECT& screen = info.rcMonitor;
    SetWindowPos(m_window, HWND_TOP, screen.left, screen.top, screen.right - screen.left, screen.bottom - screen.top,
                 SWP_FRAMECHANGED | SWP_NOOWNERZORDER);
    return;
  }
  SetWindowLongPtrW(m_window, GWL_STYLE, m_saved_style);
  SetWindowPlacement(m_window, &m_saved_placement);
  SetWindowPos(m_window, nullptr, 0, 0, 0, 0,
               SWP_NOMOVE | SWP_NOSIZE | SWP_NOZORDER | SWP_NOOWNERZORDER | SWP_FRAMECHANGED);
}

} // namespace desktop::win32
