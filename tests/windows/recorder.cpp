// Stands in for explorer.exe (and any program the tests have started): writes the arguments it got,
// one per line in UTF-8, to "command-line.txt" beside itself, and adds them as one line, separated
// by spaces, to "calls.txt" there, which so holds a line for every start. A GUI program, so that no
// console is made for it.
#include <windows.h>
#include <shellapi.h>

#include <string>

namespace {

std::string utf8(const wchar_t* text) {
  const int size = WideCharToMultiByte(CP_UTF8, 0, text, -1, nullptr, 0, nullptr, nullptr);
  std::string out(static_cast<std::size_t>(size > 0 ? size - 1 : 0), '\0');
  if (size > 1) WideCharToMultiByte(CP_UTF8, 0, text, -1, out.data(), size, nullptr, nullptr);
  return out;
}

} // namespace

int WINAPI wWinMain(HINSTANCE, HINSTANCE, PWSTR, int) {
  int count = 0;
  wchar_t** arguments = CommandLineToArgvW(GetCommandLineW(), &count);
  if (arguments == nullptr) return 1;
  std::string text;
  std::string line;
  for (int i = 1; i < count; ++i) {
    text += utf8(arguments[i]) + "\n";
    if (i > 1) line += ' ';
    line += utf8(arguments[i]);
  }
  line += "\n";
  LocalFree(arguments);

  std::wstring folder(MAX_PATH, L'\0');
  folder.resize(GetModuleFileNameW(nullptr, folder.data(), static_cast<DWORD>(folder.size())));
  folder.resize(folder.find_last_of(L'\\') + 1);
  DWORD written = 0;
  // Appended in one write, so that recorders started together never mix their lines.
  HANDLE calls = CreateFileW((folder + L"calls.txt").c_str(), FILE_APPEND_DATA, FILE_SHARE_READ | FILE_SHARE_WRITE,
                             nullptr, OPEN_ALWAYS, FILE_ATTRIBUTE_NORMAL, nullptr);
  if (calls == INVALID_HANDLE_VALUE) return 1;
  const bool appended = WriteFile(calls, line.data(), static_cast<DWORD>(line.size()), &written, nullptr) && written == line.size();
  CloseHandle(calls);
  if (!appended) return 1;
  // Written under another name and then renamed, so that the tests never read half a record.
  const std::wstring partial = folder + L"command-line.partial";
  HANDLE file = CreateFileW(partial.c_str(), GENERIC_WRITE, 0, nullptr, CREATE_ALWAYS, FILE_ATTRIBUTE_NORMAL, nullptr);
  if (file == INVALID_HANDLE_VALUE) return 1;
  const bool ok = WriteFile(file, text.data(), static_cast<DWORD>(text.size()), &written, nullptr) && written == text.size();
  CloseHandle(file);
  if (!ok) return 1;
  return MoveFileExW(partial.c_str(), (folder + L"command-line.txt").c_str(), MOVEFILE_REPLACE_EXISTING) ? 0 : 1;
}
