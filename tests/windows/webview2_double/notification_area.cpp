/*
 * Stands between the host's Shell_NotifyIconW import and the system's function. watch() patches
 * the import and keeps the displaced pointer, through which notify_icon() forwards the host's
 * calls while it tracks the icons added and deleted. command() switches the refusal of new icons
 * and reports the count, and check_at_exit() writes a failure line for each icon still tracked.
 */
#include "notification_area.hpp"

#include "import_patch.hpp"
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
  // Passed straight on, because the tracking below reads the window and id through data.
  if (!data) return system_notify_icon(message, data);
  // Explorer not running (or restarting) refuses new icons; the others it has none of to change.
  const BOOL done = message == NIM_ADD && refusing ? FALSE : system_notify_icon(message, data);
  const std::pair icon{data->hWnd, data->uID};
  // Calls that failed leave the set alone: a refused add is not an icon left behind, and a failed
  // delete keeps its entry.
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
  // A second patch would find notify_icon in the slot and store it as the system's function, which
  // would then call itself without end.
  if (system_notify_icon) return;
  system_notify_icon = reinterpret_cast<NotifyIcon>(
      patch_host_import("shell32.dll", "Shell_NotifyIconW", reinterpret_cast<void*>(&notify_icon)));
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
