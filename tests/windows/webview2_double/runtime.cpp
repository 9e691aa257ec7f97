#include "runtime.hpp"

#include "control.hpp"

#include <map>
#include <memory>
#include <mutex>

namespace webview2_double {

namespace {

constexpr UINT run_posted = WM_APP + 1;

struct State {
  std::mutex mutex;
  std::map<int, Tracked*> live; // every object of the double not yet destroyed
  int next_id = 1;
  DWORD ui_thread = 0;
  HWND queue = nullptr;
  HANDLE log = INVALID_HANDLE_VALUE;
};

State& state() {
  static State* instance = new State; // never destroyed: objects may outlive static destruction
  return *instance;
}

std::map<int, int> event_depth; // by view number; UI thread only

LRESULT CALLBACK queue_procedure(HWND window, UINT message, WPARAM wparam, LPARAM lparam) {
  if (message == run_posted) {
    std::unique_ptr<std::function<void()>> work(reinterpret_cast<std::function<void()>*>(lparam));
    (*work)();
    return 0;
  }
  return DefWindowProcW(window, message, wparam, lparam);
}

HANDLE open_log() {
  wchar_t module_path[MAX_PATH]{};
  HMODULE self = nullptr;
  GetModuleHandleExW(GET_MODULE_HANDLE_EX_FLAG_FROM_ADDRESS | GET_MODULE_HANDLE_EX_FLAG_UNCHANGED_REFCOUNT,
                     reinterpret_cast<LPCWSTR>(&open_log), &self);
  GetModuleFileNameW(self, module_path, MAX_PATH);
  std::wstring path(module_path);
  path = path.substr(0, path.find_last_of(L"\\/") + 1) + L"webview2_double.log";
  return CreateFileW(path.c_str(), FILE_APPEND_DATA, FILE_SHARE_READ | FILE_SHARE_WRITE, nullptr, OPEN_ALWAYS,
                     FILE_ATTRIBUTE_NORMAL, nullptr);
}

} // namespace

void log_line(const std::string& line) {
  auto& s = state();
  if (s.log == INVALID_HANDLE_VALUE) s.log = open_log();
  const std::string text = line + "\n";
  DWORD written = 0;
  WriteFile(s.log, text.data(), static_cast<DWORD>(text.size()), &written, nullptr);
}

void record(json entry) {
  control::journal(std::move(entry));
}

void fail(const std::string& line) {
  log_line("FAIL " + line);
  control::failure(line);
}

void check_thread(const char* method) {
  const DWORD ui = state().ui_thread;
  if (ui != 0 && GetCurrentThreadId() != ui)
    fail(std::string("called off the UI thread: ") + method + " (thread " + std::to_string(GetCurrentThreadId()) +
         ", UI thread " + std::to_string(ui) + ")");
}

HRESULT not_implemented(const char* method) {
  check_thread(method);
  fail(std::string("not implemented: ") + method);
  return E_NOTIMPL;
}

DWORD ui_thread() { return state().ui_thread; }

void start_ui_queue() {
  auto& s = state();
  if (s.queue) return;
  s.ui_thread = GetCurrentThreadId();
  WNDCLASSEXW window_class{};
  window_class.cbSize = sizeof window_class;
  window_class.lpfnWndProc = queue_procedure;
  window_class.hInstance = GetModuleHandleW(nullptr);
  window_class.lpszClassName = L"WebView2DoubleQueue";
  RegisterClassExW(&window_class);
  s.queue = CreateWindowExW(0, window_class.lpszClassName, L"", 0, 0, 0, 0, 0, HWND_MESSAGE, nullptr,
                            window_class.hInstance, nullptr);
}

void post(std::function<void()> work) {
  auto* posted = new std::function<void()>(std::move(work));
  if (!state().queue || !PostMessageW(state().queue, run_posted, 0, reinterpret_cast<LPARAM>(posted))) delete posted;
}

LPWSTR duplicate(std::wstring_view text) {
  auto* copy = static_cast<LPWSTR>(CoTaskMemAlloc((text.size() + 1) * sizeof(wchar_t)));
  if (!copy) return nullptr;
  text.copy(copy, text.size());
  copy[text.size()] = L'\0';
  return copy;
}

std::string narrow(std::wstring_view text) {
  if (text.empty()) return {};
  const int size = WideCharToMultiByte(CP_UTF8, 0, text.data(), static_cast<int>(text.size()), nullptr, 0, nullptr, nullptr);
  std::string result(static_cast<std::size_t>(size), '\0');
  WideCharToMultiByte(CP_UTF8, 0, text.data(), static_cast<int>(text.size()), result.data(), size, nullptr, nullptr);
  return result;
}

std::wstring widen(std::string_view text) {
  if (text.empty()) return {};
  const int size = MultiByteToWideChar(CP_UTF8, 0, text.data(), static_cast<int>(text.size()), nullptr, 0);
  std::wstring result(static_cast<std::size_t>(size), L'\0');
  MultiByteToWideChar(CP_UTF8, 0, text.data(), static_cast<int>(text.size()), result.data(), size);
  return result;
}

std::string narrow_or_empty(LPCWSTR text) { return text ? narrow(text) : std::string(); }

Tracked::Tracked(const char* type) : m_type(type) {
  auto& s = state();
  std::lock_guard lock(s.mutex);
  m_id = s.next_id++;
  s.live[m_id] = this;
}

Tracked::~Tracked() {
  auto& s = state();
  std::lock_guard lock(s.mutex);
  s.live.erase(m_id);
}

ULONG Tracked::release_reference() {
  const ULONG left = --m_references;
  if (left == 0) delete this;
  return left;
}

void check_at_exit() {
  // Other threads are gone by now and may have held the lock: read without it.
  auto& s = state();
  for (const auto& [id, object] : s.live)
    log_line("FAIL leaked at exit: " + std::string(object->type()) + " #" + std::to_string(id) + " still holds " +
             std::to_string(object->references()) + " reference(s)");
  control::check_at_exit();
  log_line("END checks at exit done");
}

EventScope::EventScope(int view) : m_view(view) { ++event_depth[view]; }

EventScope::~EventScope() { --event_depth[m_view]; }

bool EventScope::inside(int view) {
  const auto it = event_depth.find(view);
  return it != event_depth.end() && it->second > 0;
}

} // namespace webview2_double
