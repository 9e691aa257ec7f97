/*
 * Keeps the double's books on objects alive, strings handed out, deferrals taken and view events
 * in progress, and writes what breaks a rule as FAIL lines. Tracked enters itself in the live map
 * and leaves it on destruction, duplicate adds strings that FreeWatcher strikes out again, and
 * check_at_exit reports what remains. Work given to post travels through a message-only window and
 * runs on the thread that called start_ui_queue. That call has to come first: until then
 * check_thread has no thread to compare with and post drops its work. watch_string_frees likewise
 * has to precede any string that is to be followed.
 */
#include "runtime.hpp"

#include "control.hpp"

#include <map>
#include <memory>
#include <mutex>
#include <utility>
#include <vector>

namespace webview2_double {

namespace {

// Its lparam carries a heap-allocated std::function, which queue_procedure takes over and frees.
constexpr UINT run_posted = WM_APP + 1;

// The mutex is taken for live and next_id, since objects may be made and released on different
// threads.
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
    // Owned from here on, so the function object is freed however this branch ends.
    std::unique_ptr<std::function<void()>> work(reinterpret_cast<std::function<void()>*>(lparam));
    // The runtime's callbacks run one at a time: a message loop started inside one of its handlers
    // (a modal box, a dialog, Close) brings the runtime's next work in while that handler is still
    // on the stack, which the runtime does not support.
    if (const char* inside = RaisingEvent::current(); *inside)
      fail(std::string("re-entered: the runtime's queue ran work while a handler of ") + inside +
           " was on the stack (a message loop inside the handler)");
    (*work)();
    return 0;
  }
  // Creation messages pass here too: without the default answer to WM_NCCREATE, CreateWindowExW
  // would fail.
  return DefWindowProcW(window, message, wparam, lparam);
}

// Puts the log in the folder of the module that contains this code. From C:\t\x.dll the text up to
// and including the last separator, C:\t\, is kept and the log's name added; with no separator,
// npos + 1 wraps to 0 and the bare name remains.
HANDLE open_log() {
  wchar_t module_path[MAX_PATH]{};
  HMODULE self = nullptr;
  // Looked up by an address inside the module, so it also works from a DLL; the reference count
  // stays as it was, so there is no handle to free.
  GetModuleHandleExW(GET_MODULE_HANDLE_EX_FLAG_FROM_ADDRESS | GET_MODULE_HANDLE_EX_FLAG_UNCHANGED_REFCOUNT,
                     reinterpret_cast<LPCWSTR>(&open_log), &self);
  GetModuleFileNameW(self, module_path, MAX_PATH);
  std::wstring path(module_path);
  path = path.substr(0, path.find_last_of(L"\\/") + 1) + L"webview2_double.log";
  // With append access alone, every write lands at the end of the file, and OPEN_ALWAYS keeps the
  // lines of earlier runs.
  return CreateFileW(path.c_str(), FILE_APPEND_DATA, FILE_SHARE_READ | FILE_SHARE_WRITE, nullptr, OPEN_ALWAYS,
                     FILE_ATTRIBUTE_NORMAL, nullptr);
}

} // namespace

void log_line(const std::string& line) {
  auto& s = state();
  if (s.log == INVALID_HANDLE_VALUE) s.log = open_log();
  // Text and line break go out in one write, so that lines from several writers do not split each
  // other.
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

// Reports and returns: the calling method carries on with its work even on the wrong thread.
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

// The window belongs to the thread that creates it, so posted work runs only while that thread
// pumps messages.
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

// Work never runs inside this call, even when it comes from the UI thread: it waits for the
// message loop.
void post(std::function<void()> work) {
  auto* posted = new std::function<void()>(std::move(work));
  // Once the message is posted, queue_procedure owns the object; if it could not be, it is still
  // ours to delete.
  if (!state().queue || !PostMessageW(state().queue, run_posted, 0, reinterpret_cast<LPARAM>(posted))) delete posted;
}

namespace {

// The strings handed out and not yet freed: address -> the method and the text's beginning.
struct HandedOut {
  std::mutex mutex;
  std::map<void*, std::string> strings;
};

HandedOut& handed_out() {
  static HandedOut* instance = new HandedOut; // never destroyed: checked while the process ends
  return *instance;
}

// Sees every CoTaskMemFree of the process, and forgets the strings it frees; the rest passes through.
class FreeWatcher final : public IMallocSpy {
public:
  HRESULT STDMETHODCALLTYPE QueryInterface(REFIID iid, void** object) override {
    if (!object) return E_POINTER;
    if (IsEqualIID(iid, IID_IUnknown) || IsEqualIID(iid, IID_IMallocSpy)) {
      *object = static_cast<IMallocSpy*>(this);
      return S_OK;
    }
    *object = nullptr;
    return E_NOINTERFACE;
  }
  ULONG STDMETHODCALLTYPE AddRef() override { return 2; } // static: never deleted
  ULONG STDMETHODCALLTYPE Release() override { return 1; }
  // Sizes and addresses pass unchanged, so the address PreFree sees is the one duplicate stored.
  SIZE_T STDMETHODCALLTYPE PreAlloc(SIZE_T size) override { return size; }
  void* STDMETHODCALLTYPE PostAlloc(void* block) override { return block; }
  // Erased before the block is freed, because the same address may be given out again afterwards.
  // Blocks that are not in the map make erase do nothing.
  void* STDMETHODCALLTYPE PreFree(void* block, BOOL) override {
    if (block) {
      auto& strings = handed_out();
      std::lock_guard lock(strings.mutex);
      strings.strings.erase(block);
    }
    return block;
  }
  void STDMETHODCALLTYPE PostFree(BOOL) override {}
  SIZE_T STDMETHODCALLTYPE PreRealloc(void* block, SIZE_T size, void** out, BOOL) override {
    // A string the shell reallocates is its own from then on.
    if (block) {
      auto& strings = handed_out();
      std::lock_guard lock(strings.mutex);
      strings.strings.erase(block);
    }
    *out = block;
    return size;
  }
  void* STDMETHODCALLTYPE PostRealloc(void* block, BOOL) override { return block; }
  void* STDMETHODCALLTYPE PreGetSize(void* block, BOOL) override { return block; }
  SIZE_T STDMETHODCALLTYPE PostGetSize(SIZE_T size, BOOL) override { return size; }
  void* STDMETHODCALLTYPE PreDidAlloc(void* block, BOOL) override { return block; }
  int STDMETHODCALLTYPE PostDidAlloc(void*, BOOL, int allocated) override { return allocated; }
  void STDMETHODCALLTYPE PreHeapMinimize() override {}
  void STDMETHODCALLTYPE PostHeapMinimize() override {}
};

bool watching_frees = false;

} // namespace

void watch_string_frees() {
  if (std::exchange(watching_frees, true)) return;
  static FreeWatcher watcher;
  if (FAILED(CoRegisterMallocSpy(&watcher))) {
    // Back to false, so duplicate stores no strings that nothing would strike out and the exit
    // check would report as leaked.
    watching_frees = false;
    fail("strings handed out cannot be followed: CoRegisterMallocSpy failed");
  }
}

// Copies the text and adds the terminator a view may lack: 5 characters take (5 + 1) * 2 = 12
// bytes. Returns null when the allocation fails.
LPWSTR duplicate(std::wstring_view text, const char* method) {
  auto* copy = static_cast<LPWSTR>(CoTaskMemAlloc((text.size() + 1) * sizeof(wchar_t)));
  if (!copy) return nullptr;
  text.copy(copy, text.size());
  copy[text.size()] = L'\0';
  if (watching_frees) {
    auto& strings = handed_out();
    std::lock_guard lock(strings.mutex);
    strings.strings[copy] = std::string(method) + " (\"" + narrow(text.substr(0, 60)) + (text.size() > 60 ? "...\")" : "\")");
  }
  return copy;
}

namespace {

// Held through unique_ptr, so the pointers record_deferral returns stay valid when the vector
// grows.
std::vector<std::unique_ptr<DeferralRecord>>& deferral_records() {
  static auto* records = new std::vector<std::unique_ptr<DeferralRecord>>; // read while the process ends
  return *records;
}

const char* raising_event = ""; // UI thread only

} // namespace

DeferralRecord* record_deferral() {
  auto& records = deferral_records();
  records.push_back(std::make_unique<DeferralRecord>(DeferralRecord{raising_event, false}));
  return records.back().get();
}

// Keeps the pointer, not a copy, so the text must outlive the scope. Scopes must end in reverse
// order: with B raised inside A, the end of B brings A back.
RaisingEvent::RaisingEvent(const char* event) : m_previous(raising_event) { raising_event = event; }

RaisingEvent::~RaisingEvent() { raising_event = m_previous; }

const char* RaisingEvent::current() { return raising_event; }

// The first call measures, the second fills. Empty text returns early because the conversion fails
// on a length of 0.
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

// The count left is held in a local, since the member is gone after delete.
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
  for (const auto& [block, what] : handed_out().strings)
    log_line("FAIL string never freed (CoTaskMemFree): from " + what);
  // Deferrals taken outside any event have an empty name.
  for (const auto& record : deferral_records())
    if (!record->completed)
      log_line("FAIL deferral never completed: taken in " + (record->event.empty() ? std::string("no event") : record->event));
  control::check_at_exit();
  log_line("END checks at exit done");
}

// A depth and not a flag: with view 3 entered twice, the end of the inner scope leaves 1, still
// inside.
EventScope::EventScope(int view) : m_view(view) { ++event_depth[view]; }

EventScope::~EventScope() { --event_depth[m_view]; }

// Uses find so that asking adds no entry; views whose events have ended stay in the map with depth
// 0.
bool EventScope::inside(int view) {
  const auto it = event_depth.find(view);
  return it != event_depth.end() && it->second > 0;
}

} // namespace webview2_double
