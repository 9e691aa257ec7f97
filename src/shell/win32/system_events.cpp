#include "shell/win32/system_events.hpp"

#include "shell/ui_queue.hpp"

// IP Helper's declarations need the Winsock ones before the other Windows headers.
#include <winsock2.h>
#include <windows.h>
#include <ws2ipdef.h>
#include <iphlpapi.h>
#include <netioapi.h>

#include <memory>
#include <mutex>

namespace desktop::win32 {

struct SystemEvents::Shared : std::enable_shared_from_this<Shared> {
  std::mutex mutex;
  UiQueue* ui = nullptr; // null once the listener is gone
  std::function<void(SystemEvent)> report;

  // From any thread: the report runs on the UI thread while the listener is still there.
  void post(SystemEvent event) {
    const std::lock_guard lock(mutex);
    if (!ui) return;
    ui->post([self = shared_from_this(), event] {
      std::function<void(SystemEvent)> target;
      {
        const std::lock_guard inner(self->mutex);
        if (!self->ui) return;
        target = self->report;
      }
      if (target) target(event);
    });
  }
};

namespace {

LRESULT CALLBACK window_procedure(HWND window, UINT message, WPARAM wparam, LPARAM lparam) {
  if (message == WM_POWERBROADCAST && wparam == PBT_APMRESUMEAUTOMATIC) {
    if (auto* shared = reinterpret_cast<SystemEvents::Shared*>(GetWindowLongPtrW(window, GWLP_USERDATA)))
      shared->post(SystemEvent::resumed);
    return TRUE;
  }
  return DefWindowProcW(window, message, wparam, lparam);
}

// Called on a thread of the system's pool for every change of the routing table.
void CALLBACK on_route_change(PVOID context, PMIB_IPFORWARD_ROW2 row, MIB_NOTIFICATION_TYPE type) {
  if (!row || type != MibAddInstance || row->DestinationPrefix.PrefixLength != 0) return;
  static_cast<SystemEvents::Shared*>(context)->post(SystemEvent::network_available);
}

} // namespace

SystemEvents::SystemEvents(UiQueue& ui, std::function<void(SystemEvent)> report) : m_shared(std::make_shared<Shared>()) {
  m_shared->ui = &ui;
  m_shared->report = std::move(report);

  WNDCLASSEXW window_class_info{};
  window_class_info.cbSize = sizeof window_class_info;
  window_class_info.lpfnWndProc = window_procedure;
  window_class_info.hInstance = GetModuleHandleW(nullptr);
  window_class_info.lpszClassName = window_class;
  RegisterClassExW(&window_class_info); // a second registration fails harmlessly
  // Top-level, as the power broadcasts reach no message-only window; never shown, no taskbar button.
  HWND window = CreateWindowExW(WS_EX_TOOLWINDOW, window_class, L"", WS_POPUP, 0, 0, 0, 0, nullptr, nullptr,
                                GetModuleHandleW(nullptr), nullptr);
  if (window) SetWindowLongPtrW(window, GWLP_USERDATA, reinterpret_cast<LONG_PTR>(m_shared.get()));
  m_window = window;

  // Without the notification (an old system, a compatibility layer that lacks it) the client still
  // tries again on its timer.
  HANDLE routes = nullptr;
  if (NotifyRouteChange2(AF_UNSPEC, on_route_change, m_shared.get(), FALSE, &routes) == NO_ERROR) m_routes = routes;
}

SystemEvents::~SystemEvents() {
  // Waits for a route callback under way; after it, no callback reaches the shared part.
  if (m_routes) CancelMibChangeNotify2(static_cast<HANDLE>(m_routes));
  {
    const std::lock_guard lock(m_shared->mutex);
    m_shared->ui = nullptr;
  }
  if (m_window) DestroyWindow(static_cast<HWND>(m_window));
}

} // namespace desktop::win32
