#include "notification_area.hpp"

#include <shellapi.h>

#include <cstring>
#include <set>
#include <utility>

namespace webview2_double::notification_area {

namespace {

using NotifyIcon = BOOL(WINAPI*)(DWORD, PNOTIFYICONDATAW);

NotifyIcon system_notify_icon = nullptr;
bool refusing = false;

// The host's icons there now (its window and the icon's id), UI thread only. Never destroyed: read
// while the process ends.
std::set<std::pair<HWND, UINT>>& icons() {
  static auto* shown = new std::set<std::pair<HWND, UINT>>;
  return *shown;
}

const char* message_name(DWORD message) {
  switch (message) {
  case NIM_ADD: return "add";
  case NIM_MODIFY: return "modify";
  case NIM_DELETE: return "delete";
  case NIM_SETFOCUS: return "setfocus";
  case NIM_SETVERSION: return "setversion";
  default: return "unknown";
  }
}

BOOL WINAPI notify_icon(DWORD message, PNOTIFYICONDATAW data) {
  check_thread("Shell_NotifyIconW");
  if (!data) return system_notify_icon(message, data);
  // Explorer not running (or restarting) refuses new icons; the others it has none of to change.
  const BOOL done = message == NIM_ADD && refusing ? FALSE : system_notify_icon(message, data);
  const std::pair icon{data->hWnd, data->uID};
  if (done && message == NIM_ADD) icons().insert(icon);
  if (done && message == NIM_DELETE) icons().erase(icon);
  json entry = {{"call", "Shell_NotifyIconW"}, {"message", message_name(message)}, {"id", data->uID},
                {"ok", done != FALSE}};
  if (message != NIM_DELETE && (data->uFlags & NIF_INFO))
    entry["info"] = {{"title", narrow(data->szInfoTitle)}, {"text", narrow(data->szInfo)}};
  record(std::move(entry));
  return done;
}

} // namespace

void watch() {
  if (system_notify_icon) return;
  // The host's import of Shell_NotifyIconW (shell32.dll), in its own import address table.
  auto* base = reinterpret_cast<BYTE*>(GetModuleHandleW(nullptr));
  const auto* dos = reinterpret_cast<const IMAGE_DOS_HEADER*>(base);
  const auto* headers = reinterpret_cast<const IMAGE_NT_HEADERS*>(base + dos->e_lfanew);
  const IMAGE_DATA_DIRECTORY& imports = headers->OptionalHeader.DataDirectory[IMAGE_DIRECTORY_ENTRY_IMPORT];
  if (imports.VirtualAddress == 0) return;
  for (auto* library = reinterpret_cast<const IMAGE_IMPORT_DESCRIPTOR*>(base + imports.VirtualAddress);
       library->Name != 0; ++library) {
    if (_stricmp(reinterpret_cast<const char*>(base + library->Name), "shell32.dll") != 0 ||
        library->OriginalFirstThunk == 0)
      continue;
    auto* names = reinterpret_cast<const IMAGE_THUNK_DATA*>(base + library->OriginalFirstThunk);
    auto* slots = reinterpret_cast<IMAGE_THUNK_DATA*>(base + library->FirstThunk);
    for (; names->u1.AddressOfData != 0; ++names, ++slots) {
      if (IMAGE_SNAP_BY_ORDINAL(names->u1.Ordinal)) continue;
      const auto* name = reinterpret_cast<const IMAGE_IMPORT_BY_NAME*>(base + names->u1.AddressOfData);
      if (std::strcmp(reinterpret_cast<const char*>(name->Name), "Shell_NotifyIconW") != 0) continue;
      DWORD protection = 0;
      if (!VirtualProtect(&slots->u1.Function, sizeof slots->u1.Function, PAGE_READWRITE, &protection)) return;
      system_notify_icon = reinterpret_cast<NotifyIcon>(slots->u1.Function);
      slots->u1.Function = reinterpret_cast<ULONG_PTR>(&notify_icon);
      VirtualProtect(&slots->u1.Function, sizeof slots->u1.Function, protection, &protection);
      return;
    }
  }
}

json command(const json& request) {
  if (request.contains("refuse")) refusing = request["refuse"].get<bool>();
  if (!system_notify_icon) return {{"error", "the host does not use the notification area"}};
  return {{"icons", icons().size()}, {"refusing", refusing}};
}

void check_at_exit() {
  for (const auto& [window, id] : icons())
    log_line("FAIL notification icon " + std::to_string(id) + " left in the notification area at exit");
}

} // namespace webview2_double::notification_area
