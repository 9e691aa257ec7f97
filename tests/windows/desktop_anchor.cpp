// Test helper: holds Wine's desktop for the scenarios that open windows. The wineserver closes a
// desktop one second after its last program ended (its name goes at once, and the desktop's own
// process is told to quit); a client that starts in that second finds no desktop and cannot create
// a window ("Invalid window handle"). A hidden window of this program keeps the desktop in use from
// the first scenario to the last; it runs until its wineserver ends it (wineserver -k).
#include <windows.h>

int WINAPI wWinMain(HINSTANCE instance, HINSTANCE, PWSTR, int) {
  WNDCLASSW window_class{};
  window_class.lpfnWndProc = DefWindowProcW;
  window_class.hInstance = instance;
  window_class.lpszClassName = L"QuorvaleDesktopAnchor";
  RegisterClassW(&window_class);
  if (!CreateWindowW(window_class.lpszClassName, L"", WS_OVERLAPPED, 0, 0, 1, 1, nullptr, nullptr, instance, nullptr))
    return 1;
  MSG message;
  while (GetMessageW(&message, nullptr, 0, 0) > 0) DispatchMessageW(&message);
  return 0;
}
