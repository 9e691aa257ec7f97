// The Win32 window layer: one top-level window built from a window description, without any web
// view. The web view layer puts its controller into the client area and follows its size.
#pragma once

#include "desktop/shell.hpp"

#include <windows.h>

#include <expected>
#include <functional>
#include <memory>
#include <string>

namespace desktop::win32 {

// Logical pixels (96 per inch) to physical pixels at a monitor's DPI.
int scale_to_dpi(int logical, UINT dpi);

struct NativeWindowEvents {
  // The user or the shell asked the window to close: true lets it be destroyed.
  std::function<bool()> close_requested;
  // The client area has a new size (physical pixels).
  std::function<void(RECT client)> resized;
  // The window is being destroyed (by a close, or with its owner).
  std::function<void()> destroyed;
};

class NativeWindow {
public:
  // Builds the window hidden, sized and placed as described; shows it when the description says
  // so. `owner` may be null.
  static std::expected<std::unique_ptr<NativeWindow>, std::string>
  create(const WindowDescription& description, HWND owner, NativeWindowEvents events);
  ~NativeWindow();
  NativeWindow(const NativeWindow&) = delete;
  NativeWindow& operator=(const NativeWindow&) = delete;

  HWND handle() const { return m_window; }
  // No event reaches the owner of this window any more (its owner is going away).
  void forget_events() { m_events = {}; }
  bool takes_focus() const { return m_focus; }

  void show();
  void hide();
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

  NativeWindowEvents m_events;
  HWND m_window = nullptr;
  bool m_focus = true;
  std::optional<Size> m_min_inner_size;
  // Style and placement to return to when full screen ends.
  bool m_full_screen = false;
  LONG_PTR m_saved_style = 0;
  WINDOWPLACEMENT m_saved_placement{};
};

} // namespace desktop::win32
