// The double's bookkeeping, shared by all its objects: the journal of what the shell did, the
// failure lines the tests fail on, the UI thread and its queue, and the objects still alive.
#pragma once

#include <windows.h>
#include <objbase.h>

#include <nlohmann/json.hpp>

#include <atomic>
#include <functional>
#include <string>
#include <string_view>

namespace webview2_double {

using nlohmann::json;

// Appends one entry to the journal the tests read ("what the shell did"). UI thread only.
void record(json entry);
// A line that fails the test: an unimplemented method, a broken invariant. Any thread.
void fail(const std::string& line);
// Every call of the shell must come from the thread that created the environment.
void check_thread(const char* method);
// The thread that created the environment, and work posted to it (dropped once the queue is gone).
DWORD ui_thread();
void post(std::function<void()> work);
// Makes the calling thread the UI thread and creates its queue.
void start_ui_queue();

// Strings the shell receives are CoTaskMemAlloc'd, as the SDK's comments require; the shell frees them.
// Each is remembered, with the method that handed it out, until it is freed (CoTaskMemFree): one
// still there when the process ends fails the run.
LPWSTR duplicate(std::wstring_view text, const char* method = __builtin_FUNCTION());
// Starts watching CoTaskMemFree (a COM malloc spy), before the first string goes out.
void watch_string_frees();
std::string narrow(std::wstring_view text);
std::wstring widen(std::string_view text);
std::string narrow_or_empty(LPCWSTR text);

// Every object the double hands out is counted from construction to its last Release: what is
// left when the process ends was leaked by the shell.
class Tracked {
public:
  explicit Tracked(const char* type);
  virtual ~Tracked();
  Tracked(const Tracked&) = delete;
  Tracked& operator=(const Tracked&) = delete;
  const char* type() const { return m_type; }
  int id() const { return m_id; }
  ULONG references() const { return m_references; }
  // Whether QueryInterface answers this IID (an older runtime lacks some).
  virtual bool answers(REFIID) const { return true; }

protected:
  ULONG add_reference() { return ++m_references; }
  ULONG release_reference();

private:
  const char* m_type;
  int m_id;
  std::atomic<ULONG> m_references{1};
};

// Writes the end-of-process checks (leaks, unclosed controllers, the environment, strings never
// freed, deferrals never completed) to the log.
void check_at_exit();

// A deferral handed out during an event (the event being raised then, if any), until it completes:
// one that never completes leaves the runtime waiting for ever, and fails the run at exit.
struct DeferralRecord {
  std::string event;
  bool completed = false;
};
// A new record for a deferral about to be handed out, kept until the process ends.
DeferralRecord* record_deferral();
// The event being raised, or the completion handler being invoked, on the UI thread now ("" outside
// them), as the deferrals and the re-entrancy check name it.
struct RaisingEvent {
  explicit RaisingEvent(const char* event);
  ~RaisingEvent();
  RaisingEvent(const RaisingEvent&) = delete;
  RaisingEvent& operator=(const RaisingEvent&) = delete;
  static const char* current();

private:
  const char* m_previous;
};

// The log beside the double: every failure line, and a last line saying the checks at exit ran.
void log_line(const std::string& line);

// A web view event is being raised in the view with this id (0: none). Nested events count.
struct EventScope {
  explicit EventScope(int view);
  ~EventScope();
  EventScope(const EventScope&) = delete;
  EventScope& operator=(const EventScope&) = delete;
  static bool inside(int view);

private:
  int m_view;
};

} // namespace webview2_double

// IUnknown for a double's object: the stub interface it derives from answers its own IIDs.
#define WEBVIEW2_DOUBLE_IUNKNOWN(Primary, ...)                                                                    \
  ULONG STDMETHODCALLTYPE AddRef() override { return add_reference(); }                                   \
  ULONG STDMETHODCALLTYPE Release() override { return release_reference(); }                             \
  HRESULT STDMETHODCALLTYPE QueryInterface(REFIID iid, void** object) override {                          \
    if (!object) return E_POINTER;                                                                        \
    for (const IID* known : {&IID_IUnknown, __VA_ARGS__})                                                 \
      if (IsEqualIID(iid, *known) && answers(iid)) {                                                      \
        *object = static_cast<Primary*>(this);                                                            \
        AddRef();                                                                                         \
        return S_OK;                                                                                      \
      }                                                                                                   \
    *object = nullptr;                                                                                    \
    return E_NOINTERFACE;                                                                                 \
  }
