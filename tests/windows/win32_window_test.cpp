// The Win32 window layer with real windows (under Wine on Xvfb here): every field of a window
// description, close requests through the window's policy, and work handed to the UI thread.
//
// Where Wine on Xvfb answers differently from Windows, the tests take their expectations from what
// the system reports instead of fixed numbers:
// - Wine has one DPI for every monitor (its registry's LogPixels); Windows gives each monitor its
//   own, so a window moved to another monitor (WM_DPICHANGED) is not exercised here. Sizes are
//   checked at the DPI the window reports, and scripts/build-windows sets 144 dpi
//   (QUORVALE_TEST_DPI), where a size left unscaled shows.
// - Xvfb has no window manager and no taskbar: the work area is the whole screen (Windows leaves
//   out the taskbar), and "no taskbar button" is checked through the extended styles that decide
//   it on Windows. Taking a shown window off the screen takes Wine about 2 s there.
#include "shell/win32/native_window.hpp"
#include "shell/win32/ui_thread.hpp"

#include <gtest/gtest.h>

#include <objbase.h>
#include <shobjidl.h>

#include <atomic>
#include <cstdlib>
#include <optional>
#include <string>
#include <stdexcept>
#include <thread>
#include <vector>

namespace desktop::win32 {
namespace {

WindowDescription description(Size inner) {
  WindowDescription window;
  window.label = "test";
  window.title = "Quorvale \u00b7 test";
  window.inner_size = inner;
  window.visible = false;
  return window;
}

std::unique_ptr<NativeWindow> build(const WindowDescription& window, HWND owner = nullptr,
                                    NativeWindowEvents events = {}) {
  auto created = NativeWindow::create(window, owner, std::move(events));
  EXPECT_TRUE(created) << (created ? "" : created.error());
  return created ? std::move(*created) : nullptr;
}

// The window's DPI, which must be the one the test run set up, if it set one.
UINT dpi_of(HWND window) {
  const UINT dpi = GetDpiForWindow(window);
  if (const char* expected = std::getenv("QUORVALE_TEST_DPI")) {
    EXPECT_EQ(dpi, static_cast<UINT>(std::atoi(expected)));
  }
  return dpi;
}

LONG_PTR style(HWND window) { return GetWindowLongPtrW(window, GWL_STYLE); }
LONG_PTR extended_style(HWND window) { return GetWindowLongPtrW(window, GWL_EXSTYLE); }

void pump() {
  MSG message;
  while (PeekMessageW(&message, nullptr, 0, 0, PM_REMOVE)) {
    TranslateMessage(&message);
    DispatchMessageW(&message);
  }
}

TEST(Dpi, LogicalPixelsScaleWithTheMonitor) {
  struct Case {
    int logical;
    UINT dpi;
    int physical;
  };
  for (const auto& c : {Case{640, 96, 640}, Case{640, 120, 800}, Case{640, 144, 960}, Case{380, 192, 760},
                        Case{101, 144, 152}}) // rounded to the nearest pixel
    EXPECT_EQ(scale_to_dpi(c.logical, c.dpi), c.physical) << c.logical << " at " << c.dpi;
}

TEST(NativeWindow, ClientAreaIsTheInnerSizeAtTheWindowsDpiAndHiddenAtCreation) {
  const auto window = build(description({640, 580}));
  ASSERT_TRUE(window);
  const UINT dpi = dpi_of(window->handle());
  EXPECT_FALSE(IsWindowVisible(window->handle()));
  EXPECT_EQ(window->client_size(), (Size{scale_to_dpi(640, dpi), scale_to_dpi(580, dpi)}));
  wchar_t title[64]{};
  GetWindowTextW(window->handle(), title, 64);
  EXPECT_STREQ(title, L"Quorvale \u00b7 test");
}

TEST(NativeWindow, StylesFollowTheDescription) {
  struct Case {
    const char* name;
    bool resizable, decorated, focus, skip_taskbar;
    LONG_PTR present, absent, present_ex, absent_ex;
  };
  const Case cases[] = {
      {"defaults", true, true, true, false, WS_CAPTION | WS_THICKFRAME | WS_MAXIMIZEBOX | WS_SYSMENU, WS_POPUP, 0,
       WS_EX_TOOLWINDOW | WS_EX_NOACTIVATE | WS_EX_APPWINDOW},
      {"not resizable", false, true, true, false, WS_CAPTION | WS_SYSMENU | WS_MINIMIZEBOX,
       WS_THICKFRAME | WS_MAXIMIZEBOX, 0, WS_EX_TOOLWINDOW},
      {"the downloads window", false, false, false, true, WS_POPUP, WS_CAPTION | WS_THICKFRAME,
       WS_EX_TOOLWINDOW | WS_EX_NOACTIVATE, WS_EX_APPWINDOW},
  };
  for (const auto& c : cases) {
    WindowDescription d = description({380, 100});
    d.resizable = c.resizable;
    d.decorated = c.decorated;
    d.focus = c.focus;
    d.skip_taskbar = c.skip_taskbar;
    const auto window = build(d);
    ASSERT_TRUE(window) << c.name;
    EXPECT_EQ(style(window->handle()) & c.present, c.present) << c.name;
    EXPECT_EQ(style(window->handle()) & c.absent, 0) << c.name;
    EXPECT_EQ(extended_style(window->handle()) & c.present_ex, c.present_ex) << c.name;
    EXPECT_EQ(extended_style(window->handle()) & c.absent_ex, 0) << c.name;
    if (!c.decorated) {
      EXPECT_EQ(window->outer_size(), window->client_size()) << c.name;
    }
  }
}

TEST(NativeWindow, MinimumSizeIsTheMinimumInnerSizeAtTheWindowsDpi) {
  WindowDescription d = description({640, 580});
  d.min_inner_size = Size{420, 480};
  const auto window = build(d);
  ASSERT_TRUE(window);
  const UINT dpi = dpi_of(window->handle());
  MINMAXINFO info{};
  SendMessageW(window->handle(), WM_GETMINMAXINFO, 0, reinterpret_cast<LPARAM>(&info));
  RECT frame{0, 0, scale_to_dpi(420, dpi), scale_to_dpi(480, dpi)};
  AdjustWindowRectExForDpi(&frame, static_cast<DWORD>(style(window->handle())), FALSE,
                           static_cast<DWORD>(extended_style(window->handle())), dpi);
  EXPECT_EQ(info.ptMinTrackSize.x, frame.right - frame.left);
  EXPECT_EQ(info.ptMinTrackSize.y, frame.bottom - frame.top);
}

TEST(NativeWindow, CentredOnTheWorkArea) {
  WindowDescription d = description({480, 300});
  d.centered = true;
  const auto window = build(d);
  ASSERT_TRUE(window);
  MONITORINFO monitor{};
  monitor.cbSize = sizeof monitor;
  GetMonitorInfoW(MonitorFromWindow(window->handle(), MONITOR_DEFAULTTOPRIMARY), &monitor);
  RECT outer{};
  GetWindowRect(window->handle(), &outer);
  const RECT& area = monitor.rcWork;
  EXPECT_NEAR((outer.left + outer.right) / 2, (area.left + area.right) / 2, 1);
  EXPECT_NEAR((outer.top + outer.bottom) / 2, (area.top + area.bottom) / 2, 1);
}

TEST(NativeWindow, OwnedWindowsAndTheApplicationIcon) {
  const auto owner = build(description({1180, 820}));
  ASSERT_TRUE(owner);
  const auto owned = build(description({380, 100}), owner->handle());
  ASSERT_TRUE(owned);
  EXPECT_EQ(GetWindow(owned->handle(), GW_OWNER), owner->handle());
  EXPECT_EQ(GetWindow(owner->handle(), GW_OWNER), nullptr);
  // Icon group 32512 of the executable, as the class icon of every window.
  EXPECT_NE(GetClassLongPtrW(owner->handle(), GCLP_HICON), 0u);
  EXPECT_NE(GetClassLongPtrW(owner->handle(), GCLP_HICONSM), 0u);
}

TEST(NativeWindow, ShownWhenTheDescriptionSaysSoAndMovedInPhysicalPixels) {
  WindowDescription d = description({380, 100});
  d.visible = true;
  const auto window = build(d);
  ASSERT_TRUE(window);
  EXPECT_TRUE(IsWindowVisible(window->handle()));
  window->move({50, 60});
  RECT outer{};
  GetWindowRect(window->handle(), &outer);
  EXPECT_EQ(outer.left, 50);
  EXPECT_EQ(outer.top, 60);
  const Position client = window->client_position();
  EXPECT_GE(client.x, 50);
  EXPECT_GE(client.y, 60);
  window->hide();
  EXPECT_FALSE(IsWindowVisible(window->handle()));
}

TEST(NativeWindow, CloseRequestsGoThroughThePolicy) {
  bool allow = false;
  int asked = 0;
  bool destroyed = false;
  NativeWindowEvents events;
  events.close_requested = [&] {
    ++asked;
    return allow;
  };
  events.destroyed = [&] { destroyed = true; };
  const auto window = build(description({640, 580}), nullptr, events);
  ASSERT_TRUE(window);
  const HWND handle = window->handle();
  // Posted: asked for inside a web view's event, the close runs after the event has returned.
  window->request_close();
  EXPECT_EQ(asked, 0);
  EXPECT_TRUE(IsWindow(handle));
  pump(); // the policy prevents it
  EXPECT_EQ(asked, 1);
  EXPECT_TRUE(IsWindow(handle));
  EXPECT_FALSE(destroyed);
  allow = true;
  SendMessageW(handle, WM_CLOSE, 0, 0); // as the close button does
  EXPECT_EQ(asked, 2);
  EXPECT_FALSE(IsWindow(handle));
  EXPECT_TRUE(destroyed);
  EXPECT_EQ(window->handle(), nullptr);
}

// Handlers that throw fail safe: the exception stops at the window procedure, a failed close
// request keeps the window, and the window still reports its end.
TEST(NativeWindow, ThrowingHandlersKeepTheWindowAndTheProcess) {
  bool throw_on_close = true;
  bool destroyed = false;
  NativeWindowEvents events;
  events.close_requested = [&]() -> bool {
    if (throw_on_close) throw std::runtime_error("close policy failed");
    return true;
  };
  events.resized = [](RECT) { throw std::runtime_error("resize failed"); };
  events.destroyed = [&] {
    destroyed = true;
    throw std::runtime_error("removal failed");
  };
  const auto window = build(description({640, 580}), nullptr, events);
  ASSERT_TRUE(window);
  const HWND handle = window->handle();
  window->request_close();
  pump();
  SendMessageW(handle, WM_CLOSE, 0, 0);
  EXPECT_TRUE(IsWindow(handle));
  EXPECT_FALSE(destroyed);
  SetWindowPos(handle, nullptr, 0, 0, 300, 200, SWP_NOMOVE | SWP_NOZORDER | SWP_NOACTIVATE); // WM_SIZE
  EXPECT_TRUE(IsWindow(handle));
  throw_on_close = false;
  window->request_close();
  pump();
  EXPECT_FALSE(IsWindow(handle));
  EXPECT_TRUE(destroyed);
  EXPECT_EQ(window->handle(), nullptr);
}

TEST(NativeWindow, OwnedWindowsReportTheirEndWithTheirOwner) {
  auto owner = build(description({640, 580}));
  ASSERT_TRUE(owner);
  bool owned_destroyed = false;
  NativeWindowEvents events;
  events.destroyed = [&] { owned_destroyed = true; };
  const auto owned = build(description({380, 100}), owner->handle(), events);
  ASSERT_TRUE(owned);
  owner.reset();
  EXPECT_TRUE(owned_destroyed);
  EXPECT_EQ(owned->handle(), nullptr);
}

TEST(NativeWindow, FullScreenCoversTheMonitorAndComesBack) {
  WindowDescription d = description({640, 580});
  d.visible = true;
  const auto window = build(d);
  ASSERT_TRUE(window);
  RECT before{};
  GetWindowRect(window->handle(), &before);
  window->set_full_screen(true);
  MONITORINFO monitor{};
  monitor.cbSize = sizeof monitor;
  GetMonitorInfoW(MonitorFromWindow(window->handle(), MONITOR_DEFAULTTONEAREST), &monitor);
  RECT full{};
  GetWindowRect(window->handle(), &full);
  EXPECT_TRUE(EqualRect(&full, &monitor.rcMonitor));
  EXPECT_EQ(style(window->handle()) & WS_CAPTION, 0);
  window->set_full_screen(false);
  RECT after{};
  GetWindowRect(window->handle(), &after);
  EXPECT_TRUE(EqualRect(&after, &before));
  EXPECT_EQ(style(window->handle()) & WS_CAPTION, WS_CAPTION);
}

RECT work_area(HWND window) {
  MONITORINFO monitor{};
  monitor.cbSize = sizeof monitor;
  GetMonitorInfoW(MonitorFromWindow(window, MONITOR_DEFAULTTONEAREST), &monitor);
  return monitor.rcWork;
}

bool inside(const RECT& inner, const RECT& outer) {
  return inner.left >= outer.left && inner.top >= outer.top && inner.right <= outer.right && inner.bottom <= outer.bottom;
}

// Real screens Wine cannot have (one DPI, one monitor here): the placement rule on their work areas.
TEST(Screens, WindowsAreFittedIntoTheWorkAreaOfTheirMonitor) {
  struct Case {
    const char* name;
    Size inner; // logical pixels
    UINT dpi;
    RECT area;
    POINT wanted;
    RECT expected;
  };
  const RECT laptop{0, 0, 1920, 1040};     // 1080p, taskbar below
  const RECT left_monitor{-2560, 0, 0, 1400}; // a monitor left of the primary one
  const Case cases[] = {
      {"fits as it is", {640, 580}, 96, laptop, {100, 50}, {100, 50, 740, 630}},
      {"the service window at 125 %", {1180, 820}, 120, laptop, {0, 0}, {0, 0, 1475, 1025}},
      {"the service window at 150 % is cut to the height", {1180, 820}, 144, laptop, {0, 0}, {0, 0, 1770, 1040}},
      {"at 175 % in both directions", {1180, 820}, 168, laptop, {300, 200}, {0, 0, 1920, 1040}},
      {"moved back from the right edge", {380, 100}, 144, laptop, {1800, 100}, {1350, 100, 1920, 250}},
      {"moved up from below the screen", {380, 100}, 144, laptop, {10, 1000}, {10, 890, 580, 1040}},
      {"on a monitor at negative coordinates", {1180, 820}, 192, left_monitor, {-2000, 500}, {-2360, 0, 0, 1400}},
      {"moved onto that monitor from the primary one", {480, 300}, 96, left_monitor, {100, 100}, {-480, 100, 0, 400}},
  };
  for (const auto& c : cases) {
    const SIZE outer{scale_to_dpi(c.inner.width, c.dpi), scale_to_dpi(c.inner.height, c.dpi)};
    const RECT placed = fit_to_work_area(c.wanted, outer, c.area);
    EXPECT_TRUE(EqualRect(&placed, &c.expected))
        << c.name << ": " << placed.left << "," << placed.top << " " << placed.right << "," << placed.bottom;
    EXPECT_TRUE(inside(placed, c.area)) << c.name;
  }
}

TEST(Screens, AWindowLargerThanTheScreenIsFittedToItAndSoIsItsLeastSize) {
  for (const bool centered : {false, true}) {
    WindowDescription d = description({4000, 3000}); // larger than any screen of the test run
    d.centered = centered;
    d.min_inner_size = Size{3000, 2500};
    const auto window = build(d);
    ASSERT_TRUE(window);
    const RECT area = work_area(window->handle());
    RECT outer{};
    GetWindowRect(window->handle(), &outer);
    EXPECT_TRUE(inside(outer, area)) << "centered " << centered << ": " << outer.right << "x" << outer.bottom;
    EXPECT_EQ(outer.right - outer.left, area.right - area.left);
    EXPECT_EQ(outer.bottom - outer.top, area.bottom - area.top);
    MINMAXINFO info{};
    SendMessageW(window->handle(), WM_GETMINMAXINFO, 0, reinterpret_cast<LPARAM>(&info));
    EXPECT_LE(info.ptMinTrackSize.x, area.right - area.left);
    EXPECT_LE(info.ptMinTrackSize.y, area.bottom - area.top);
  }
}

// The downloads window and the update prompt are owned by the service window: made on its
// monitor at its DPI, the downloads window at its corner (not the screen's), the prompt centred.
TEST(Screens, OwnedWindowsStartOnTheirOwnersMonitorAtItsDpi) {
  const auto owner = build(description({640, 580}));
  ASSERT_TRUE(owner);
  const RECT area = work_area(owner->handle());
  struct Case {
    const char* name;
    POINT owner_at;
    bool centered;
  };
  const Case cases[] = {
      {"beside the owner", {700, 300}, false},
      {"owner partly off the screen", {area.right - 100, area.bottom - 50}, false},
      {"centred", {200, 100}, true},
  };
  for (const auto& c : cases) {
    SetWindowPos(owner->handle(), nullptr, c.owner_at.x, c.owner_at.y, 0, 0, SWP_NOSIZE | SWP_NOZORDER | SWP_NOACTIVATE);
    WindowDescription d = description({380, 100});
    d.decorated = false; // a pop-up window of a fixed size, as the downloads window is
    d.resizable = false;
    d.focus = false;
    d.centered = c.centered;
    const auto owned = build(d, owner->handle());
    ASSERT_TRUE(owned) << c.name;
    EXPECT_EQ(dpi_of(owned->handle()), dpi_of(owner->handle())) << c.name;
    EXPECT_EQ(MonitorFromWindow(owned->handle(), MONITOR_DEFAULTTONULL),
              MonitorFromWindow(owner->handle(), MONITOR_DEFAULTTONEAREST)) << c.name;
    RECT outer{};
    GetWindowRect(owned->handle(), &outer);
    EXPECT_TRUE(inside(outer, area)) << c.name;
    const UINT dpi = dpi_of(owned->handle());
    EXPECT_EQ(outer.right - outer.left, scale_to_dpi(380, dpi)) << c.name;
    if (c.centered) {
      EXPECT_NEAR((outer.left + outer.right) / 2, (area.left + area.right) / 2, 1) << c.name;
    } else if (c.owner_at.x + (outer.right - outer.left) <= area.right) {
      EXPECT_EQ(outer.left, c.owner_at.x) << c.name;
      EXPECT_EQ(outer.top, c.owner_at.y) << c.name;
    } else {
      EXPECT_EQ(outer.right, area.right) << c.name;
    }
  }
}

// What the web view layer hands on: the focus (into the web view) and every move (to its pop-ups).
TEST(NativeWindow, ReportsTheFocusItGetsAndEveryMove) {
  int focused = 0;
  int moved = 0;
  NativeWindowEvents events;
  events.focused = [&] { ++focused; };
  events.moved = [&] { ++moved; };
  WindowDescription d = description({640, 580});
  d.visible = true;
  const auto window = build(d, nullptr, events);
  ASSERT_TRUE(window);
  WindowDescription other_description = description({300, 200});
  other_description.visible = true;
  const auto other = build(other_description);
  ASSERT_TRUE(other);
  for (int round = 1; round <= 2; ++round) {
    other->focus();
    pump();
    ASSERT_EQ(GetForegroundWindow(), other->handle()) << round;
    const int before = focused;
    window->focus(); // as the launcher after a failed connect
    pump();
    EXPECT_EQ(GetForegroundWindow(), window->handle()) << round;
    EXPECT_EQ(GetFocus(), window->handle()) << round;
    EXPECT_GT(focused, before) << round;
  }
  // Activated by the system when the window above it goes (the user closed another program).
  other->focus();
  pump();
  const int before = focused;
  SendMessageW(other->handle(), WM_CLOSE, 0, 0);
  pump();
  EXPECT_GT(focused, before);
  // Minimised, then restored from the taskbar.
  ShowWindow(window->handle(), SW_MINIMIZE);
  pump();
  const int before_restore = focused;
  ShowWindow(window->handle(), SW_RESTORE);
  pump();
  EXPECT_GT(focused, before_restore);

  for (const POINT to : {POINT{50, 60}, POINT{51, 60}, POINT{400, 300}}) {
    const int moves = moved;
    window->move({to.x, to.y});
    pump();
    EXPECT_EQ(moved, moves + 1) << to.x << "," << to.y;
  }
  const int moves = moved;
  SetWindowPos(window->handle(), nullptr, 0, 0, 700, 600, SWP_NOMOVE | SWP_NOZORDER | SWP_NOACTIVATE);
  pump();
  EXPECT_EQ(moved, moves) << "a resize in place is no move";
}

// The user's app mode in the registry (absent: nothing set), restored afterwards.
class DarkMode : public ::testing::Test {
protected:
  static constexpr const wchar_t* key = L"Software\\Microsoft\\Windows\\CurrentVersion\\Themes\\Personalize";
  void SetUp() override {
    DWORD size = sizeof m_saved;
    m_had_value = RegGetValueW(HKEY_CURRENT_USER, key, L"AppsUseLightTheme", RRF_RT_REG_DWORD, nullptr, &m_saved,
                               &size) == ERROR_SUCCESS;
  }
  void TearDown() override {
    if (m_had_value) set(m_saved);
    else set(std::nullopt);
  }
  static void set(std::optional<DWORD> light) {
    if (light) {
      ASSERT_EQ(RegSetKeyValueW(HKEY_CURRENT_USER, key, L"AppsUseLightTheme", REG_DWORD, &*light, sizeof *light),
                ERROR_SUCCESS);
    } else {
      RegDeleteKeyValueW(HKEY_CURRENT_USER, key, L"AppsUseLightTheme");
    }
  }
  // The colour the window erases its background with.
  static COLORREF background(HWND window) {
    HDC screen = GetDC(window);
    HDC memory = CreateCompatibleDC(screen);
    HBITMAP bitmap = CreateCompatibleBitmap(screen, 8, 8);
    HGDIOBJ old = SelectObject(memory, bitmap);
    SendMessageW(window, WM_ERASEBKGND, reinterpret_cast<WPARAM>(memory), 0);
    const COLORREF colour = GetPixel(memory, 2, 2);
    SelectObject(memory, old);
    DeleteObject(bitmap);
    DeleteDC(memory);
    ReleaseDC(window, screen);
    return colour;
  }
  DWORD m_saved = 1;
  bool m_had_value = false;
};

TEST_F(DarkMode, FollowsTheUsersAppModeInTitleBarAndBackground) {
  struct Case {
    std::optional<DWORD> apps_use_light_theme;
    bool dark;
  };
  for (const auto& c : {Case{std::nullopt, false}, Case{1, false}, Case{0, true}}) {
    set(c.apps_use_light_theme);
    const std::string name = c.apps_use_light_theme ? std::to_string(*c.apps_use_light_theme) : "not set";
    EXPECT_EQ(system_uses_dark_mode(), c.dark) << name;
    const auto window = build(description({380, 100}));
    ASSERT_TRUE(window) << name;
    EXPECT_EQ(window->dark(), c.dark) << name;
    EXPECT_EQ(background(window->handle()), background_colour(c.dark)) << name;
  }
  EXPECT_NE(background_colour(true), background_colour(false));
}

TEST_F(DarkMode, ASwitchOfTheAppModeReachesOpenWindowsAndTheirOwner) {
  set(1);
  int told = 0;
  NativeWindowEvents events;
  events.colours_changed = [&] { ++told; };
  const auto window = build(description({380, 100}), nullptr, events);
  ASSERT_TRUE(window);
  EXPECT_FALSE(window->dark());
  EXPECT_TRUE(window->default_colours());
  EXPECT_EQ(told, 0);
  set(0);
  SendMessageW(window->handle(), WM_SETTINGCHANGE, 0, reinterpret_cast<LPARAM>(L"ImmersiveColorSet"));
  EXPECT_TRUE(window->dark());
  EXPECT_FALSE(window->default_colours());
  EXPECT_EQ(window->colours().background, background_colour(true));
  EXPECT_EQ(told, 1); // the web view inside takes the new background
  // Other settings leave it.
  set(1);
  SendMessageW(window->handle(), WM_SETTINGCHANGE, 0, reinterpret_cast<LPARAM>(L"intl"));
  EXPECT_TRUE(window->dark());
  EXPECT_EQ(told, 1);
  // High contrast switched on or off, or its colours changed: the colours are read again.
  SendMessageW(window->handle(), WM_SETTINGCHANGE, SPI_SETHIGHCONTRAST, 0);
  EXPECT_FALSE(window->dark());
  EXPECT_EQ(told, 2);
  SendMessageW(window->handle(), WM_SYSCOLORCHANGE, 0, 0);
  EXPECT_EQ(told, 3);
}

// In high contrast the client paints nothing of its own: no dark title bar, the system's window
// colour behind the pages.
TEST(WindowColours, HighContrastTakesTheSystemsColoursInEitherMode) {
  struct Case {
    bool dark_mode;
    bool high_contrast;
    WindowColours expected;
  };
  const COLORREF system = GetSysColor(COLOR_WINDOW);
  for (const auto& c : {Case{false, false, {false, system}}, Case{true, false, {true, RGB(32, 32, 32)}},
                        Case{false, true, {false, system}}, Case{true, true, {false, system}}}) {
    EXPECT_EQ(window_colours(c.dark_mode, c.high_contrast), c.expected) << c.dark_mode << c.high_contrast;
  }
}

// The taskbar's id for the process's windows, read back from the system. Wine takes the id and
// keeps nothing (E_NOTIMPL on reading it): one taskbar button is on the real-Windows check list.
TEST(ApplicationId, IsTakenByTheProcess) {
  ASSERT_TRUE(take_application_id("app.quorvale.desktop"));
  PWSTR id = nullptr;
  const HRESULT read = GetCurrentProcessExplicitAppUserModelID(&id);
  if (read == E_NOTIMPL) GTEST_SKIP() << "this system keeps no application id";
  ASSERT_EQ(read, S_OK);
  EXPECT_STREQ(id, L"app.quorvale.desktop");
  CoTaskMemFree(id);
}

// Sign-out and shut-down: the window lets the session end and tells its owner once it does; a
// cancelled end tells nothing.
TEST(NativeWindow, TheSessionsEndIsAllowedAndReported) {
  int ending = 0;
  NativeWindowEvents events;
  events.session_ending = [&] { ++ending; };
  const auto window = build(description({380, 100}), nullptr, events);
  ASSERT_TRUE(window);
  EXPECT_EQ(SendMessageW(window->handle(), WM_QUERYENDSESSION, 0, ENDSESSION_LOGOFF), TRUE);
  SendMessageW(window->handle(), WM_ENDSESSION, FALSE, ENDSESSION_LOGOFF);
  EXPECT_EQ(ending, 0);
  SendMessageW(window->handle(), WM_ENDSESSION, TRUE, ENDSESSION_LOGOFF);
  EXPECT_EQ(ending, 1);
}

// The attribute DWM draws a dark title bar for; Wine's DWM accepts it and draws nothing.
TEST_F(DarkMode, TheTitleBarIsAskedForThroughDwm) {
  struct Call {
    HWND window;
    DWORD attribute;
    BOOL value;
    DWORD size;
  };
  static std::vector<Call> calls;
  calls.clear();
  const SetWindowAttribute recorder = [](HWND window, DWORD attribute, LPCVOID value, DWORD size) -> HRESULT {
    calls.push_back(Call{window, attribute, *static_cast<const BOOL*>(value), size});
    return S_OK;
  };
  const auto window = build(description({380, 100}));
  ASSERT_TRUE(window);
  EXPECT_TRUE(set_dark_title_bar(window->handle(), true, recorder));
  EXPECT_TRUE(set_dark_title_bar(window->handle(), false, recorder));
  ASSERT_EQ(calls.size(), 2u);
  for (std::size_t i = 0; i < calls.size(); ++i) {
    EXPECT_EQ(calls[i].window, window->handle());
    EXPECT_EQ(calls[i].attribute, 20u); // DWMWA_USE_IMMERSIVE_DARK_MODE
    EXPECT_EQ(calls[i].size, sizeof(BOOL));
  }
  EXPECT_EQ(calls[0].value, TRUE);
  EXPECT_EQ(calls[1].value, FALSE);
  // Without DWM, or refused by it (systems before dark title bars): nothing, and no failure.
  EXPECT_FALSE(set_dark_title_bar(window->handle(), true, nullptr));
  EXPECT_FALSE(set_dark_title_bar(window->handle(), true,
                                  [](HWND, DWORD, LPCVOID, DWORD) -> HRESULT { return E_INVALIDARG; }));
  // DWM's own function is found at run time.
  EXPECT_NE(dwm_set_window_attribute(), nullptr);
}

TEST(UiThread, WorkRunsOnTheUiThreadInlineThereAndNotAfterTheEnd) {
  UiThread ui;
  ASSERT_TRUE(ui.valid());
  const DWORD ui_thread = GetCurrentThreadId();
  bool inline_ran = false;
  EXPECT_TRUE(ui.run_and_wait([&] { inline_ran = GetCurrentThreadId() == ui_thread; }));
  EXPECT_TRUE(inline_ran);

  std::atomic<DWORD> ran_on{0};
  std::atomic<bool> handed_over{false};
  std::atomic<bool> finished{false};
  std::thread worker([&] {
    handed_over = ui.run_and_wait([&] { ran_on = GetCurrentThreadId(); });
    finished = true;
  });
  while (!finished) {
    pump();
    Sleep(1);
  }
  worker.join();
  EXPECT_TRUE(handed_over);
  EXPECT_EQ(ran_on, ui_thread);

  // Once the loop has ended, waiting callers are released and new work is refused.
  std::atomic<bool> late{true};
  std::thread waiting([&] { late = ui.run_and_wait([] {}); });
  Sleep(50);
  ui.stop();
  waiting.join();
  EXPECT_FALSE(late);
  bool posted = false;
  ui.post([&] { posted = true; });
  pump();
  EXPECT_FALSE(posted);
}

// Posted work that throws is reported and dropped; the work after it still runs, in order, and a
// caller waiting for work that threw is released.
TEST(UiThread, ThrowingWorkFailsSafe) {
  UiThread ui;
  ASSERT_TRUE(ui.valid());
  std::vector<int> order;
  std::thread poster([&] {
    ui.post([&] { order.push_back(1); });
    ui.post([] { throw std::runtime_error("posted work failed"); });
    ui.post([&] { order.push_back(2); });
  });
  poster.join();
  std::atomic<bool> released{false};
  std::thread waiter([&] {
    ui.run_and_wait([] { throw std::runtime_error("awaited work failed"); });
    released = true;
  });
  while (!released || order.size() < 2) {
    pump();
    Sleep(1);
  }
  waiter.join();
  EXPECT_EQ(order, (std::vector<int>{1, 2}));
}

} // namespace
} // namespace desktop::win32
