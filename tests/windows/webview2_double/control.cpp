#include "control.hpp"

#include "notification_area.hpp"
#include "toast_system.hpp"
#include "objects.hpp"

#include <winsock2.h>

#include <array>
#include <mutex>
#include <optional>
#include <string_view>
#include <thread>
#include <utility>
#include <variant>
#include <vector>

namespace webview2_double::control {

namespace {

std::mutex send_lock;
SOCKET channel = INVALID_SOCKET;
std::vector<json> entries; // the journal, UI thread only
int failures = 0;

void send_line(const json& message) {
  const std::string line = message.dump(-1, ' ', false, json::error_handler_t::replace) + "\n";
  std::lock_guard lock(send_lock);
  if (channel == INVALID_SOCKET) return;
  for (std::size_t sent = 0; sent < line.size();) {
    const int n = send(channel, line.data() + sent, static_cast<int>(line.size() - sent), 0);
    if (n <= 0) return;
    sent += static_cast<std::size_t>(n);
  }
}

WebView* view_of(const json& command) {
  const auto it = views().find(command.value("view", 0));
  return it == views().end() ? nullptr : it->second;
}

// The client's message box (title "Quorvale"): its text, after pressing OK on it. Runs on the
// channel's own thread: the UI thread is inside the box's modal loop.
json message_box(const json& command) {
  const int tenths = command.value("wait_ms", 20000) / 100;
  for (int waited = 0; waited < tenths; ++waited) {
    if (HWND box = FindWindowW(L"#32770", L"Quorvale")) {
      wchar_t text[2048]{};
      GetDlgItemTextW(box, 0xFFFF, text, 2048);
      PostMessageW(box, WM_COMMAND, IDOK, 0);
      return {{"text", narrow(text)}};
    }
    Sleep(100);
  }
  return {{"text", nullptr}};
}

// Another program's window taking the foreground and the focus from the client (as Alt+Tab to it
// would); {"close": true} closes it again, and the system activates the window below it.
json focus_away(const json& command) {
  static HWND other = nullptr;
  if (command.value("close", false)) {
    if (other) DestroyWindow(std::exchange(other, nullptr));
    return json::object();
  }
  if (!other)
    other = CreateWindowExW(0, L"STATIC", L"another program", WS_OVERLAPPEDWINDOW | WS_VISIBLE, 40, 40, 300, 200,
                            nullptr, nullptr, GetModuleHandleW(nullptr), nullptr);
  if (!other) return {{"error", "no window for another program"}};
  SetForegroundWindow(other);
  SetFocus(other);
  return {{"foreground", GetForegroundWindow() == other}};
}

// The client's permission prompt (its own window class, owned by the asking window): its words,
// and which web view's window owns it, after answering it as the user would ("allow", "block",
// "close" for its close button, or "none" to leave it). The offer for an unresponsive page is the
// same prompt: "allow" is its "Reload", "block" its "Wait". Runs on the channel's own thread: the prompt is shown by work
// the UI thread runs later, and answering must not wait on it.
json permission_prompt(const json& command) {
  const int tenths = command.value("wait_ms", 20000) / 100;
  for (int waited = 0; waited < tenths; ++waited) {
    if (HWND prompt = FindWindowW(L"QuorvalePermissionPrompt", nullptr); prompt && IsWindowVisible(prompt)) {
      const auto text_of = [prompt](int id) {
        wchar_t text[2048]{};
        GetDlgItemTextW(prompt, id, text, 2048);
        return narrow(text);
      };
      wchar_t title[256]{};
      GetWindowTextW(prompt, title, 256);
      HWND owner = GetWindow(prompt, GW_OWNER);
      int owner_view = 0;
      for (const auto& [number, controller] : controllers())
        if (controller->parent() == owner) owner_view = number;
      json result = {{"text", text_of(0xFFFF)}, {"allow", text_of(IDYES)}, {"block", text_of(IDNO)},
                     {"title", narrow(title)}, {"owner_view", owner_view},
                     {"owner_enabled", owner && IsWindowEnabled(owner) != FALSE}};
      const std::string answer = command.value("answer", "allow");
      // "none": only looked at, left on screen.
      if (answer == "none") return result;
      if (answer == "close") PostMessageW(prompt, WM_CLOSE, 0, 0);
      else PostMessageW(prompt, WM_COMMAND, MAKEWPARAM(answer == "allow" ? IDYES : IDNO, BN_CLICKED), 0);
      // Answered once it is gone.
      for (int gone = 0; gone < 100 && IsWindow(prompt); ++gone) Sleep(50);
      return result;
    }
    Sleep(100);
  }
  return {{"text", nullptr}};
}

// Keys pressed in the client's permission prompt, as the user types them ("tab", "enter",
// "escape"): each one down and up, to the control that has the keyboard focus, through the UI
// thread's message loop. {"activate": true} first brings the prompt back to the foreground, as
// switching back to it after another program does. Answers with the control id that had the focus
// first (0: the prompt itself) and whether the prompt went. Runs on the channel's own thread, as
// permission_prompt does.
json permission_prompt_keys(const json& command) {
  const int tenths = command.value("wait_ms", 20000) / 100;
  HWND prompt = nullptr;
  for (int waited = 0; waited < tenths && !prompt; ++waited) {
    if (HWND found = FindWindowW(L"QuorvalePermissionPrompt", nullptr); found && IsWindowVisible(found)) prompt = found;
    else Sleep(100);
  }
  if (!prompt) return {{"error", "no permission prompt"}};
  GUITHREADINFO thread{};
  thread.cbSize = sizeof thread;
  const DWORD owner_thread = GetWindowThreadProcessId(prompt, nullptr);
  if (command.value("activate", false)) {
    SetForegroundWindow(prompt);
    for (int waited = 0; waited < 100; ++waited) {
      if (GetGUIThreadInfo(owner_thread, &thread) && thread.hwndActive == prompt && thread.hwndFocus) break;
      Sleep(50);
    }
    if (thread.hwndActive != prompt) return {{"error", "the prompt did not come back to the foreground"}};
  }
  GetGUIThreadInfo(owner_thread, &thread);
  const bool inside = thread.hwndFocus && (thread.hwndFocus == prompt || IsChild(prompt, thread.hwndFocus));
  HWND focus = inside ? thread.hwndFocus : prompt;
  const json focused = !inside ? json(nullptr) : focus == prompt ? json(0) : json(GetDlgCtrlID(focus));
  const json keys = command.value("keys", json::array());
  for (const auto& key : keys) {
    const std::string name = key.get<std::string>();
    const UINT code = name == "tab" ? VK_TAB : name == "enter" ? VK_RETURN : name == "escape" ? VK_ESCAPE : 0;
    if (!code) return {{"error", "unknown key " + name}};
    const LPARAM scan = static_cast<LPARAM>(MapVirtualKeyW(code, MAPVK_VK_TO_VSC)) << 16;
    // The dialog manager acts on the focus it finds when it reads each key.
    PostMessageW(focus, WM_KEYDOWN, code, scan | 1);
    PostMessageW(focus, WM_KEYUP, code, scan | 1 | (LPARAM{3} << 30));
  }
  for (int gone = 0; gone < 100 && !keys.empty() && IsWindow(prompt); ++gone) Sleep(50);
  return {{"focused", focused}, {"closed", !IsWindow(prompt)}};
}

// The client's windows and web views a command names by "view"; each answers an error line when
// there is none.
HWND window_of(const json& command) {
  const auto it = controllers().find(command.value("view", 0));
  return it == controllers().end() || !IsWindow(it->second->parent()) ? nullptr : it->second->parent();
}

json window_state(HWND window) {
  return {{"minimized", IsIconic(window) != FALSE}, {"visible", IsWindowVisible(window) != FALSE},
          {"foreground", GetForegroundWindow() == window}};
}

json no_result() { return json::object(); }

// What a command acts on: nothing in particular, a web view's window, or a web view still open.
using Plain = json (*)(const json&);
using OnWindow = json (*)(const json&, HWND);
using OnView = json (*)(const json&, WebView&);

// Where a command runs: posted to the UI thread, as every runtime event; or on the channel's own
// thread, for those that wait for something the UI thread shows later or inside a modal loop.
enum class Thread { ui, channel };

struct Command {
  std::string_view name;
  std::variant<Plain, OnWindow, OnView> run;
  Thread thread = Thread::ui;
};

const auto commands = std::to_array<Command>({
    {"message_box", message_box, Thread::channel},
    {"permission_prompt", permission_prompt, Thread::channel},
    {"permission_prompt_keys", permission_prompt_keys, Thread::channel},
    {"focus_away", focus_away},
    {"journal",
     Plain{[](const json& command) -> json {
       const std::size_t from = command.value("from", 0u);
       json list = json::array();
       for (std::size_t i = from; i < entries.size(); ++i) list.push_back(entries[i]);
       return {{"entries", list}, {"next", entries.size()}};
     }}},
    {"views", Plain{[](const json&) -> json {
       json list = json::array();
       for (const auto& [number, controller] : controllers()) list.push_back(controller->describe());
       return {{"views", list}, {"environment", environment_alive()}, {"failures", failures}};
     }}},
    {"fail", Plain{[](const json& command) -> json {
       std::string error;
       if (!parse_failure_modes(command.value("modes", ""), error)) return {{"error", error}};
       return no_result();
     }}},
    {"fail_navigation", Plain{[](const json& command) {
       WebView::navigation_failures().push_back(
           {command.value("prefix", ""), static_cast<COREWEBVIEW2_WEB_ERROR_STATUS>(command.value("status", 0)),
            command.value("http_status", 0)});
       return no_result();
     }}},
    {"clear_navigation_failures", Plain{[](const json&) {
       WebView::navigation_failures().clear();
       return no_result();
     }}},
    {"notification_close",
     Plain{[](const json& command) { return close_notification(command.value("notification", 0)); }}},
    {"notification_area", notification_area::command},
    {"toasts", toast_system::command},
    // As the system would send it, to a top-level window of the client found by its class.
    {"post_message", Plain{[](const json& command) -> json {
       HWND window = FindWindowW(widen(command.value("class", "")).c_str(), nullptr);
       if (!window) return {{"error", "no window of class " + command.value("class", "")}};
       PostMessageW(window, command.value("message", 0u), command.value("wparam", 0u), command.value("lparam", 0));
       return no_result();
     }}},
    // Several at once, from the UI thread: the client reads none of them before the last is
    // posted, and reads them in this order. Each goes to a web view's window ("view") or to a
    // top-level window of the client found by its class.
    {"post_messages", Plain{[](const json& command) -> json {
       std::vector<MSG> posts;
       for (const auto& item : command.value("messages", json::array())) {
         HWND window = item.contains("view") ? window_of(item)
                                             : FindWindowW(widen(item.value("class", "")).c_str(), nullptr);
         if (!window) return {{"error", "no window for " + item.dump()}};
         posts.push_back(
             MSG{window, item.value("message", 0u), item.value("wparam", 0u), item.value("lparam", 0), 0, {}});
       }
       for (const MSG& post : posts) PostMessageW(post.hwnd, post.message, post.wParam, post.lParam);
       return {{"posted", posts.size()}};
     }}},
    // The held controller completions, with their controllers, or with {"result": an HRESULT} as a
    // runtime that lost its browser process meanwhile answers the requests it had.
    {"release_controllers", Plain{[](const json& command) -> json {
       auto held = std::move(held_controllers());
       held_controllers().clear();
       const auto result = static_cast<HRESULT>(command.value("result", 0ull));
       for (auto& complete : held) complete(result);
       return {{"released", held.size()}};
     }}},
    {"window_state", OnWindow{[](const json&, HWND window) { return window_state(window); }}},
    {"minimize_window", OnWindow{[](const json&, HWND window) {
       ShowWindow(window, SW_MINIMIZE);
       return window_state(window);
     }}},
    // A changed system setting, as Windows sends it to every top-level window: WM_SETTINGCHANGE
    // with the changed area's name ("ImmersiveColorSet": the app mode) or the setting's number
    // (SPI_SETHIGHCONTRAST).
    {"setting_change", OnWindow{[](const json& command, HWND window) {
       const std::wstring area = widen(command.value("area", ""));
       SendMessageW(window, WM_SETTINGCHANGE, command.value("wparam", 0u),
                    area.empty() ? 0 : reinterpret_cast<LPARAM>(area.c_str()));
       return no_result();
     }}},
    {"close_window", OnWindow{[](const json&, HWND window) {
       PostMessageW(window, WM_CLOSE, 0, 0);
       return no_result();
     }}},
    // Alt+Tab or a taskbar click: the system brings the window to the foreground, and nothing more
    // (where the keyboard focus goes then is the window's to decide).
    {"focus_window", OnWindow{[](const json&, HWND window) {
       SetForegroundWindow(window);
       return no_result();
     }}},
    {"move_window", OnWindow{[](const json& command, HWND window) {
       SetWindowPos(window, nullptr, command.value("x", 0), command.value("y", 0), command.value("width", 0),
                    command.value("height", 0), SWP_NOZORDER | (command.contains("width") ? 0 : SWP_NOSIZE));
       return no_result();
     }}},
    {"navigate", OnView{[](const json& command, WebView& view) {
       return view.navigation(command.value("uri", ""), command.value("user_initiated", false),
                              command.value("redirected", false));
     }}},
    {"frame_navigate", OnView{[](const json& command, WebView& view) {
       return view.frame_navigation(command.value("uri", ""), command.value("user_initiated", false),
                                    command.value("redirected", false));
     }}},
    {"request", OnView{[](const json& command, WebView& view) {
       const std::string context = command.value("context", "document");
       return view.resource_request(command.value("uri", ""), command.value("method", "GET"),
                                    context == "document" ? COREWEBVIEW2_WEB_RESOURCE_CONTEXT_DOCUMENT
                                    : context == "script" ? COREWEBVIEW2_WEB_RESOURCE_CONTEXT_SCRIPT
                                    : context == "image"  ? COREWEBVIEW2_WEB_RESOURCE_CONTEXT_IMAGE
                                                          : COREWEBVIEW2_WEB_RESOURCE_CONTEXT_FETCH);
     }}},
    {"message", OnView{[](const json& command, WebView& view) {
       std::optional<std::string> text;
       if (command.contains("string")) text = command["string"].get<std::string>();
       return view.web_message(command.value("source", ""), text,
                               command.contains("json") ? command["json"].dump() : "");
     }}},
    {"new_window", OnView{[](const json& command, WebView& view) {
       return view.new_window(command.value("uri", ""), command.value("user_initiated", true));
     }}},
    {"download", OnView{[](const json& command, WebView& view) { return view.download(command); }}},
    {"download_state", OnView{[](const json& command, WebView& view) {
       return view.download_state(command.value("download", 0), command);
     }}},
    {"full_screen",
     OnView{[](const json& command, WebView& view) { return view.full_screen(command.value("value", true)); }}},
    {"permission", OnView{[](const json& command, WebView& view) {
       return view.permission(command.value("uri", ""), command.value("kind", 0),
                              command.value("user_initiated", true));
     }}},
    {"process_failed",
     OnView{[](const json& command, WebView& view) { return view.process_failed(command.value("kind", 0)); }}},
    {"renderer_unresponsive",
     OnView{[](const json& command, WebView& view) { return view.renderer_unresponsive(command.value("every_ms", 1000)); }}},
    {"renderer_responsive", OnView{[](const json&, WebView& view) { return view.renderer_responsive(); }}},
    {"notification", OnView{[](const json& command, WebView& view) { return view.notification(command); }}},
    {"profile_permission",
     OnView{[](const json& command, WebView& view) { return view.profile_permission(command); }}},
});

const Command* find_command(std::string_view name) {
  for (const auto& entry : commands)
    if (entry.name == name) return &entry;
  return nullptr;
}

json execute(const Command& entry, const json& command) {
  if (const auto* plain = std::get_if<Plain>(&entry.run)) return (*plain)(command);
  if (const auto* on_window = std::get_if<OnWindow>(&entry.run)) {
    HWND window = window_of(command);
    if (!window) return {{"error", "no such window"}};
    return (*on_window)(command, window);
  }
  WebView* view = view_of(command);
  if (!view) return {{"error", "no web view " + std::to_string(command.value("view", 0))}};
  if (view->closed()) return {{"error", "web view " + std::to_string(view->number()) + " is closed"}};
  return std::get<OnView>(entry.run)(command, *view);
}

json execute_safely(const Command& entry, const json& command) {
  try {
    return execute(entry, command);
  } catch (const std::exception& error) {
    return {{"error", std::string("bad command: ") + error.what()}};
  }
}

void answer(const json& command, json result) {
  json reply = {{"id", command.value("id", 0)}};
  if (result.is_object() && result.contains("error")) {
    reply["ok"] = false;
    reply["error"] = result["error"];
  } else {
    reply["ok"] = true;
    reply["result"] = std::move(result);
  }
  send_line(reply);
}

void read_commands() {
  std::string buffer;
  char chunk[4096];
  for (;;) {
    const int n = recv(channel, chunk, sizeof chunk, 0);
    if (n <= 0) return;
    buffer.append(chunk, static_cast<std::size_t>(n));
    for (std::size_t end; (end = buffer.find('\n')) != std::string::npos;) {
      const std::string line = buffer.substr(0, end);
      buffer.erase(0, end + 1);
      json command = json::parse(line, nullptr, false);
      if (!command.is_object()) {
        send_line({{"ok", false}, {"error", "not a JSON object: " + line}});
        continue;
      }
      const auto cmd = command.find("cmd");
      const std::string name = cmd != command.end() && cmd->is_string() ? cmd->get<std::string>() : "";
      const Command* entry = find_command(name);
      if (!entry) {
        answer(command, {{"error", "unknown command " + name}});
      } else if (entry->thread == Thread::channel) {
        answer(command, execute_safely(*entry, command));
      } else {
        post([command, entry] { answer(command, execute_safely(*entry, command)); });
      }
    }
  }
}

} // namespace

bool start(std::string& error) {
  if (const char* modes = std::getenv("QUORVALE_DOUBLE_FAIL"); modes && !parse_failure_modes(modes, error))
    return false;
  const char* port = std::getenv("QUORVALE_DOUBLE_CONTROL");
  if (!port || channel != INVALID_SOCKET) return true;
  WSADATA data;
  WSAStartup(MAKEWORD(2, 2), &data);
  SOCKET s = socket(AF_INET, SOCK_STREAM, IPPROTO_TCP);
  sockaddr_in address{};
  address.sin_family = AF_INET;
  address.sin_port = htons(static_cast<u_short>(std::atoi(port)));
  address.sin_addr.s_addr = htonl(INADDR_LOOPBACK);
  if (connect(s, reinterpret_cast<sockaddr*>(&address), sizeof address) != 0) {
    closesocket(s);
    error = "the control channel on port " + std::string(port) + " could not be reached";
    return false;
  }
  channel = s;
  send_line({{"hello", GetCurrentProcessId()}});
  std::thread(read_commands).detach();
  return true;
}

void journal(json entry) {
  entries.push_back(entry);
}

void failure(const std::string& line) {
  ++failures;
  send_line({{"failure", line}});
}

void check_at_exit() {
  for (const auto& [number, controller] : controllers())
    if (!controller->closed() && !controller->lost())
      log_line("FAIL controller " + std::to_string(number) + " not closed before exit");
  if (environment_alive()) log_line("FAIL the environment was not released before exit");
  notification_area::check_at_exit();
  toast_system::check_at_exit();
}

} // namespace webview2_double::control
