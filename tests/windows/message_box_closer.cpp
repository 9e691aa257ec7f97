// Test helper: waits for the client's message box (title "Quorvale"), prints its text on standard
// output and closes it as the OK button does. Exits 1 when no box appears within the time limit.
#include <windows.h>

#include <cstdio>
#include <string>

int main() {
  for (int waited = 0; waited < 600; ++waited) { // 60 s
    if (HWND box = FindWindowW(L"#32770", L"Quorvale")) {
      // The message text is the dialog's static control 0xFFFF.
      wchar_t text[1024]{};
      GetDlgItemTextW(box, 0xFFFF, text, 1024);
      const int size = WideCharToMultiByte(CP_UTF8, 0, text, -1, nullptr, 0, nullptr, nullptr);
      std::string utf8(static_cast<std::size_t>(size > 0 ? size - 1 : 0), '\0');
      WideCharToMultiByte(CP_UTF8, 0, text, -1, utf8.data(), size, nullptr, nullptr);
      std::printf("%s\n", utf8.c_str());
      std::fflush(stdout);
      PostMessageW(box, WM_COMMAND, IDOK, 0);
      return 0;
    }
    Sleep(100);
  }
  std::fprintf(stderr, "no message box titled Quorvale appeared\n");
  return 1;
}
