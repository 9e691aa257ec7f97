// Windows' own notifications (toasts) under the client's application id: they stay in the
// notification centre until the user clicks or dismisses them or the page closes them, and leave no
// icon in the notification area. Reached through the WinRT notification classes, looked up at run
// time in combase.dll: a system without them (an older Windows, Wine) offers none, and the client
// uses the notification area's balloon instead.
#pragma once

#include "shell/win32/toast_content.hpp"

#include <functional>
#include <memory>
#include <string>

namespace desktop::win32 {

// What becomes of a toast shown. A toast the system moved into the notification centre on its own
// (its time on screen over) is still there: nothing is heard of it.
enum class ToastEnd { clicked, dismissed, failed };

class Toasts {
public:
  using Post = std::function<void(std::function<void()>)>;
  // Asks the system for toasts under `app_id`; `offer` says what it offered. Nothing unless the path
  // is toasts (notification_path). The system raises a toast's events on threads of its own: they
  // reach the caller through `post`, which must run its work on the UI thread.
  static std::unique_ptr<Toasts> create(const std::wstring& app_id, Post post, ToastOffer& offer);
  ~Toasts();
  Toasts(const Toasts&) = delete;
  Toasts& operator=(const Toasts&) = delete;

  // Shows `xml` (toast_xml); `ended` hears on the UI thread how it ended, once, unless it was hidden
  // first. Its number, or 0 when the system did not take it.
  int show(const std::string& xml, std::function<void(ToastEnd)> ended);
  // Takes a toast away, from the screen and the notification centre (the page closed it, the
  // client ends); its `ended` is not called.
  void hide(int toast);

  struct State;

private:
  explicit Toasts(std::shared_ptr<State> state);
  std::shared_ptr<State> m_state;
};

} // namespace desktop::win32
