// The Win32 window layer: one top-level window built from a window description, without any web
// view. The web view layer puts its controller into the client area and follows its size.
#pragma once

#include "desktop/shell.hpp"

#include <windows.h>

#include <expected>
#include <functional>
#include <memory>
#include <string>
#include <string_view>

namespace desktop::win32 {

// Logical pixels (96 per inch) to physical pixels at a monitor's DPI.
int scale_to_dpi(int logical, UINT dpi);

// Where a window of `outer` size goes in a monitor's work area: at `wanted` (its top-left corner),
// moved and, when larger than the work area, shrunk so that all of it is on the monitor.
RECT fit_to_work_area(POINT wanted, SIZE outer, const RECT& work_area);

// Whether the system shows applications in dark mode: the user's app mode, AppsUseLightTheme = 0
// under HKCU\Software\Microsoft\Windows\CurrentVersion\Themes\Personalize. Light when it is
// not set (older systems have no dark mode).
bool system_uses_dark_mode();

// The window background of the light and the dark scheme.
COLORREF background_colour(bool dark);

// Whether the user's high-contrast theme is on (SPI_GETHIGHCONTRAST).
bool system_uses_high_contrast();

// What the client paints of its own in the system's scheme: the title bar, and the background of
// the client area and of a web view that has not painted yet. In high contrast nothing of its own:
// the system's title bar and window colour (the pages follow the forced colours).
struct WindowColours {
  bool dark_title_bar = false;
  COLORREF background = 0;
  bool operator==(const WindowColours&) const = default;
};
WindowColours window_colours(bool dark_mode, bool high_contrast);

// Sets the id the taskbar groups this process's windows under (the setup program's shortcut
// carries the same id, so the pinned shortcut and the running windows are one button); before the
// first window.
std::expected<void, std::string> take_application_id(std::string_view app_id);

// DwmSetWindowAttribute's signature, and DWM's own function (loaded at run time: null without DWM).
using SetWindowAttribute = HRESULT(WINAPI*)(HWND, DWORD, LPCVOID, DWORD);
SetWindowAttribute dwm_set_window_attribute();

// DWMWA_USE_IMMERSIVE_DARK_MODE (Windows 10 20H1 and later), which mingw-w64's dwmapi.h lacks.
inline constexpr DWORD dwm_use_immersive_dark_mode = 20;

// Draws the window's title bar dark or light through `set`. False when there is no DWM or it
// refused (systems before dark title bars keep theirs).
bool set_dark_title_bar(HWND window, bool dark, SetWindowAttribute set = dwm_set_window_attribute());

struct NativeWindowEvents {
  // The user or the shell asked the window to close: true lets it be destroyed.
  std::function<bool()> close_requested;
  // The client area has a new size (physical pixels).
  std::function<void(RECT client)> resized;
  // The window is being destroyed (by a close, or with its owner).
  std::function<void()> destroyed;
  // The window got the keyboard focus (activated by the user, restored, a prompt closed).
  std::function<void()> focused;
  // The window moved on the screen.
  std::function<void()> moved;
  // The system's colours changed (light and dark mode, high contrast): the window has its new ones.
  std::function<void()> colours_changed;
  // The user's session ends (sign-out, restart, shut-down): the system waits for the answer to this
  // message only, and may end the process at any time after it.
  std::function<void()> session_ending;
};

class NativeWindow {
public:
  // Builds the window hidden, sized and placed as described; shows it when the description says
  // so. `owner` may be null; an owned window is made on its owner's monitor, at its DPI, and starts
  // at its owner's top-left corner unless centered. Every window fits its monitor's work area.
  static std::expected<std::unique_ptr<NativeWindow>, std::string>
  create(const WindowDescription& description, HWND owner, NativeWindowEvents events);
  ~NativeWindow();
  NativeWindow(const NativeWindow&) = delete;
  NativeWindow& operator=(const NativeWindow&) = delete;

  HWND handle() const { return m_window; }
  // No event reaches the owner of this window any more (its owner is going away).
  void forget_events() { m_events = {}; }
  bool takes_focus() const { return m_focus; }
  // Whether the window has the dark title bar and background (the system's dark mode).
  bool dark() const { return m_colours.dark_title_bar; }
  // The colours it paints with now, for the system's scheme.
  const WindowColours& colours() const { return m_colours; }
  // Whether they are the system's light defaults (a web view needs no background of its own then).
  bool default_colours() const { return m_colours == window_colours(false, false); }

  void show();
  void hide();
  // Brings the window to the foreground with the focus; where the system does not allow that (the
  // user is working in another program), its taskbar button flashes instead.
  void focus();
  // The same request as a click on the close button.
  void request_close();
  Position client_position() const;
  Size client_size() const;
  Size outer_size() const;
  void move(Position outer_top_left);
  void set_full_screen(bool full_screen);

private:
  NativeWindow(NativeWindowEvents events, bool focus) : m_events(std::move(events)), m_focus(focus) {}
  static LRESULT CALLBACK window_procedure(HWND window, UINT message, WPARAM wparam, LPARAM lparam);
  LRESULT handle_message(UINT message, WPARAM wparam, LPARAM lparam);
  void apply_size(Size inner, bool centered);
  // Takes the system's colours; `changed` tells the owner of the events.
  void apply_colours(bool changed);

  NativeWindowEvents m_events;
  HWND m_window = nullptr;
  bool m_focus = true;
  WindowColours m_colours;
  std::optional<Size> m_min_inner_size;
  // Style and placement to return to when full screen ends.
  bool m_full_screen = false;
  LONG_PTR m_saved_style = 0;
  WINDOWPLACEMENT m_saved_placement{};
};

} // namespace desktop::win32
