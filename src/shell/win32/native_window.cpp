#include "shell/win32/native_window.hpp"

#include "platform/windows/win_text.hpp"
#include "shell/callback_barrier.hpp"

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
  GetMonitorInfoW(MonitorFromWindow(window, MONITOR_DEFAULTTOPRIMARY), &info);
  return info.rcWork;
}

} // namespace

int scale_to_dpi(int logical, UINT dpi) { return MulDiv(logical, static_cast<int>(dpi), USER_DEFAULT_SCREEN_DPI); }

std::expected<std::unique_ptr<NativeWindow>, std::string>
NativeWindow::create(const WindowDescription& description, HWND owner, NativeWindowEvents events) {
  register_class();
  std::unique_ptr<NativeWindow> window(new NativeWindow(std::move(events), description.focus));
  window->m_min_inner_size = description.min_inner_size;
  const std::wstring title = platform::widen(description.title);
  // Hidden at first: sized for its monitor's DPI before anyone sees it.
  HWND handle = CreateWindowExW(extended_style_for(description), class_name, title.c_str(), style_for(description),
                                CW_USEDEFAULT, CW_USEDEFAULT, CW_USEDEFAULT, CW_USEDEFAULT, owner, nullptr,
                                GetModuleHandleW(nullptr), nullptr);
  if (!handle) return std::unexpected(platform::system_error_text(GetLastError()));
  window->m_window = handle;
  SetWindowLongPtrW(handle, GWLP_USERDATA, reinterpret_cast<LONG_PTR>(window.get()));
  SetWindowLongPtrW(handle, GWLP_WNDPROC, reinterpret_cast<LONG_PTR>(window_procedure));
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
  UINT flags = SWP_NOZORDER | SWP_NOACTIVATE;
  int x = 0;
  int y = 0;
  if (centered) {
    const RECT area = work_area_of(m_window);
    x = area.left + (area.right - area.left - outer.cx) / 2;
    y = area.top + (area.bottom - area.top - outer.cy) / 2;
  } else {
    flags |= SWP_NOMOVE;
  }
  SetWindowPos(m_window, nullptr, x, y, outer.cx, outer.cy, flags);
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
      const SIZE minimum = outer_for(m_window, *m_min_inner_size);
      auto* info = reinterpret_cast<MINMAXINFO*>(lparam);
      info->ptMinTrackSize = POINT{minimum.cx, minimum.cy};
    }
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
  SetForegroundWindow(m_window);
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
