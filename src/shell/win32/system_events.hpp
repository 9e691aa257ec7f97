// What Windows tells the client beyond its windows: the machine has woken up (WM_POWERBROADCAST
// with PBT_APMRESUMEAUTOMATIC, sent to top-level windows) and a default route has come (IP Helper's
// route change notification), which is when a network may lead to the service again. Both are only
// reported; what the client does about them is the core's.
#pragma once

#include "desktop/shell.hpp"

#include <functional>
#include <memory>

namespace desktop {
class UiQueue;
}

namespace desktop::win32 {

class SystemEvents {
public:
  // Starts listening at once, on the UI thread; `report` runs there, through `ui`.
  SystemEvents(UiQueue& ui, std::function<void(SystemEvent)> report);
  ~SystemEvents();
  SystemEvents(const SystemEvents&) = delete;
  SystemEvents& operator=(const SystemEvents&) = delete;

  // The class name of the hidden top-level window that hears the power broadcasts.
  static constexpr const wchar_t* window_class = L"QuorvaleSystemEvents";

  struct Shared; // what the route notification's thread pool may still reach

private:
  // The window's and the notification's handles (HWND, HANDLE), kept without the Windows headers:
  // IP Helper's need the Winsock ones before them.
  std::shared_ptr<Shared> m_shared;
  void* m_window = nullptr;
  void* m_routes = nullptr;
};

} // namespace desktop::win32
