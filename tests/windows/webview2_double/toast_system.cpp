/*
 * Answers the host's calls to the Windows toast classes with objects that keep notes and show
 * nothing on screen. watch patches the host's GetProcAddress import, so that its lookups of the
 * two activation functions in combase.dll lead here. Through them the host gets a Manager, a
 * Factory or an XmlDocument; the document's text goes into a Toast, and Notifier and History mark
 * in the table behind made what becomes of it. command works from the other side: it offers the
 * classes, sets the setting and raises a toast's events. The table keeps its entries after a Toast
 * is destroyed, so shown_toasts and check_at_exit still cover it.
 */
#include "toast_system.hpp"

#include "import_patch.hpp"
#include "objects.hpp"
#include "shell/win32/winrt_notifications.hpp"

#include <cstring>
#include <map>
#include <thread>

namespace webview2_double::toast_system {

using namespace desktop::win32::winrt_notifications;

namespace {

using GetProcAddressFunction = FARPROC(WINAPI*)(HMODULE, LPCSTR);
// The system's own function, saved by watch; get_proc_address forwards to it. Null means the
// import is not patched yet.
GetProcAddressFunction system_get_proc_address = nullptr;
using RawBuffer = PCWSTR(WINAPI*)(HSTRING, UINT32*);
// Stays null when combase.dll or the function is not found; text_of then gives empty strings.
RawBuffer raw_buffer = nullptr;

// IInspectable's IID (inspectable.h), which mingw-w64's uuid library lacks.
const IID inspectable = {0xaf86e2e0, 0xb12d, 0x4c6a, {0x9c, 0x5a, 0xd7, 0xaa, 0x65, 0x10, 0x1e, 0x90}};

// Read at each activation, so command can change it during a run. While it is false, both
// activation functions answer that the class is not registered; objects handed out earlier go on
// working.
bool offered = false;
// Handed to the host unchanged by Notifier::get_Setting.
int setting = 0;
// The id given with the latest CreateToastNotifierWithId; a removal through the history must name
// the same one to have an effect.
std::string application_id;

// A null HSTRING is the valid form of the empty string, so it gives empty text. The buffer belongs
// to the HSTRING, and narrow copies it into a string that can outlive it.
std::string text_of(HSTRING text) { return text && raw_buffer ? narrow(raw_buffer(text, nullptr)) : std::string(); }

// The IInspectable methods answer E_NOTIMPL quietly: unlike not_implemented, they do not fail the
// test.
#define WEBVIEW2_DOUBLE_INSPECTABLE                                                                               \
  HRESULT STDMETHODCALLTYPE GetIids(ULONG*, IID**) override { return E_NOTIMPL; }                                 \
  HRESULT STDMETHODCALLTYPE GetRuntimeClassName(HSTRING*) override { return E_NOTIMPL; }                          \
  HRESULT STDMETHODCALLTYPE GetTrustLevel(TrustLevel*) override { return E_NOTIMPL; }

class XmlDocument final : public IXmlDocumentIO, public Tracked {
public:
  XmlDocument() : Tracked("XmlDocument") {}
  // All these IIDs get the same IXmlDocumentIO pointer, IXmlDocument included.
  // Factory::CreateToastNotification relies on this when it casts its content argument back.
  WEBVIEW2_DOUBLE_IUNKNOWN(IXmlDocumentIO, &IID_IXmlDocumentIO, &IID_IXmlDocument, &inspectable)
  WEBVIEW2_DOUBLE_INSPECTABLE
  HRESULT STDMETHODCALLTYPE LoadXml(HSTRING xml) override {
    check_thread("IXmlDocumentIO::LoadXml");
    // Kept as text without parsing, so malformed XML is accepted too; a second load replaces the
    // first.
    text = text_of(xml);
    return S_OK;
  }
  std::string text;
};

// Carries the reason to a Dismissed handler. get_Reason makes no thread check, because command
// raises the event on a thread other than the UI thread.
class DismissedArgs final : public IToastDismissedEventArgs, public Tracked {
public:
  explicit DismissedArgs(int reason) : Tracked("ToastDismissedEventArgs"), m_reason(reason) {}
  WEBVIEW2_DOUBLE_IUNKNOWN(IToastDismissedEventArgs, &IID_IToastDismissedEventArgs, &inspectable)
  WEBVIEW2_DOUBLE_INSPECTABLE
  HRESULT STDMETHODCALLTYPE get_Reason(int* value) override { return value ? (*value = m_reason, S_OK) : E_POINTER; }

private:
  int m_reason;
};

class Toast;
// The toasts made, by number; UI thread only. Never destroyed: read while the process ends.
struct Made {
  Toast* toast = nullptr; // while alive
  std::string xml;
  // RemoveGroupedTagWithId finds toasts by these two together; both are empty until the host sets
  // them.
  std::string tag, group;
  // hidden is set by the host's Hide and also by a dismissed event from command; shown stays set
  // once Show has run.
  bool shown = false, hidden = false;
  // Shown, it stays in the notification centre until a click, the user's dismissal or the host's
  // removal through the history takes it away (Hide only takes it off the screen).
  bool in_centre = false;
};
// Entries are not erased, and a std::map does not move them when it grows, so a Made& stays valid
// while other toasts are added.
std::map<int, Made>& made() {
  static auto* all = new std::map<int, Made>;
  return *all;
}

// Has two interface bases with separate pointers, so it needs its own QueryInterface: the shared
// macro casts to a single primary interface.
class Toast final : public IToastNotification, public IToastNotification2, public Tracked {
public:
  Toast(int number, std::string xml) : Tracked("ToastNotification"), number(number) {
    made()[number].toast = this;
    made()[number].xml = std::move(xml);
  }
  // The entry stays for the reports; the null pointer tells command that there is no object left
  // to raise an event on.
  ~Toast() override { made()[number].toast = nullptr; }
  ULONG STDMETHODCALLTYPE AddRef() override { return add_reference(); }
  ULONG STDMETHODCALLTYPE Release() override { return release_reference(); }
  HRESULT STDMETHODCALLTYPE QueryInterface(REFIID iid, void** object) override {
    if (!object) return E_POINTER;
    *object = nullptr;
    // IUnknown must give the same pointer on every query, as COM compares objects by it, so it
    // goes through IToastNotification each time.
    if (IsEqualIID(iid, IID_IUnknown) || IsEqualIID(iid, inspectable)) *object = static_cast<IToastNotification*>(this);
    else if (IsEqualIID(iid, IID_IToastNotification2)) *object = static_cast<IToastNotification2*>(this);
    else return E_NOINTERFACE;
    AddRef();
    return S_OK;
  }
  WEBVIEW2_DOUBLE_INSPECTABLE
  HRESULT STDMETHODCALLTYPE put_Tag(HSTRING value) override { return made()[number].tag = text_of(value), S_OK; }
  HRESULT STDMETHODCALLTYPE get_Tag(HSTRING*) override { return not_implemented("IToastNotification2::get_Tag"); }
  HRESULT STDMETHODCALLTYPE put_Group(HSTRING value) override { return made()[number].group = text_of(value), S_OK; }
  HRESULT STDMETHODCALLTYPE get_Group(HSTRING*) override { return not_implemented("IToastNotification2::get_Group"); }
  HRESULT STDMETHODCALLTYPE get_Content(IInspectable**) override {
    return not_implemented("IToastNotification::get_Content");
  }
  HRESULT STDMETHODCALLTYPE put_ExpirationTime(void*) override {
    return not_implemented("IToastNotification::put_ExpirationTime");
  }
  HRESULT STDMETHODCALLTYPE get_ExpirationTime(void**) override {
    return not_implemented("IToastNotification::get_ExpirationTime");
  }
// Makes the add and remove pair for one event. #Name turns the event into the key of its handler
// list, so add_Dismissed files under "Dismissed"; command looks the list up by the same spelling,
// and the two must stay in step.
#define WEBVIEW2_DOUBLE_TOAST_EVENT(Name)                                                                         \
  HRESULT STDMETHODCALLTYPE add_##Name(IToastEventHandler* handler, EventRegistrationToken* token) override {      \
    check_thread("IToastNotification::add_" #Name);                                                               \
    if (!handler || !token) return E_POINTER;                                                                     \
    events[#Name].add(handler, token);                                                                            \
    return S_OK;                                                                                                  \
  }                                                                                                               \
  HRESULT STDMETHODCALLTYPE remove_##Name(EventRegistrationToken token) override {                                \
    check_thread("IToastNotification::remove_" #Name);                                                            \
    events[#Name].remove(token);                                                                                  \
    return S_OK;                                                                                                  \
  }
  WEBVIEW2_DOUBLE_TOAST_EVENT(Dismissed)
  WEBVIEW2_DOUBLE_TOAST_EVENT(Activated)
  WEBVIEW2_DOUBLE_TOAST_EVENT(Failed)
#undef WEBVIEW2_DOUBLE_TOAST_EVENT
  int number;
  std::map<std::string, HandlerList> events;
};

class Notifier final : public IToastNotifier, public Tracked {
public:
  Notifier() : Tracked("ToastNotifier") {}
  WEBVIEW2_DOUBLE_IUNKNOWN(IToastNotifier, &inspectable)
  WEBVIEW2_DOUBLE_INSPECTABLE
  HRESULT STDMETHODCALLTYPE Show(IToastNotification* notification) override {
    check_thread("IToastNotifier::Show");
    if (!notification) return E_POINTER;
    // The cast holds only for a Toast of the double, passed as its IToastNotification pointer;
    // that is what the factory hands out.
    Made& toast = made()[static_cast<Toast*>(notification)->number];
    // Showing a toast again after its removal puts it back in the centre.
    toast.shown = toast.in_centre = true;
    record({{"call", "ToastNotifier::Show"}, {"toast", static_cast<Toast*>(notification)->number}, {"xml", toast.xml}});
    return S_OK;
  }
  HRESULT STDMETHODCALLTYPE Hide(IToastNotification* notification) override {
    check_thread("IToastNotifier::Hide");
    if (!notification) return E_POINTER;
    // in_centre stays as it is, so a hidden toast still has to be removed through the history
    // before exit.
    made()[static_cast<Toast*>(notification)->number].hidden = true;
    record({{"call", "ToastNotifier::Hide"}, {"toast", static_cast<Toast*>(notification)->number}});
    return S_OK;
  }
  HRESULT STDMETHODCALLTYPE get_Setting(int* value) override { return value ? (*value = setting, S_OK) : E_POINTER; }
};

class History final : public IToastNotificationHistory, public Tracked {
public:
  History() : Tracked("ToastNotificationHistory") {}
  WEBVIEW2_DOUBLE_IUNKNOWN(IToastNotificationHistory, &IID_IToastNotificationHistory, &inspectable)
  WEBVIEW2_DOUBLE_INSPECTABLE
  HRESULT STDMETHODCALLTYPE RemoveGroup(HSTRING) override { return not_implemented("IToastNotificationHistory::RemoveGroup"); }
  HRESULT STDMETHODCALLTYPE RemoveGroupWithId(HSTRING, HSTRING) override {
    return not_implemented("IToastNotificationHistory::RemoveGroupWithId");
  }
  // Journals the call before looking for a match and answers S_OK either way, so the journal also
  // shows removals that found nothing.
  HRESULT STDMETHODCALLTYPE RemoveGroupedTagWithId(HSTRING tag, HSTRING group, HSTRING id) override {
    check_thread("IToastNotificationHistory::RemoveGroupedTagWithId");
    record({{"call", "ToastNotificationHistory::RemoveGroupedTagWithId"}, {"tag", text_of(tag)},
            {"group", text_of(group)}, {"application_id", text_of(id)}});
    if (text_of(id) != application_id) return S_OK;
    // Takes out every toast with this tag and group, not just the first: if toasts 1 and 3 share
    // both, both leave. Empty arguments match toasts whose tag and group were never set.
    for (auto& [number, toast] : made())
      if (toast.tag == text_of(tag) && toast.group == text_of(group)) toast.in_centre = false;
    return S_OK;
  }
};

// Like Toast, it has two interface bases and chooses the pointer by IID.
class Manager final : public IToastNotificationManagerStatics, public IToastNotificationManagerStatics2, public Tracked {
public:
  Manager() : Tracked("ToastNotificationManager") {}
  ULONG STDMETHODCALLTYPE AddRef() override { return add_reference(); }
  ULONG STDMETHODCALLTYPE Release() override { return release_reference(); }
  HRESULT STDMETHODCALLTYPE QueryInterface(REFIID iid, void** object) override {
    if (!object) return E_POINTER;
    *object = nullptr;
    if (IsEqualIID(iid, IID_IUnknown) || IsEqualIID(iid, inspectable) || IsEqualIID(iid, IID_IToastNotificationManagerStatics))
      *object = static_cast<IToastNotificationManagerStatics*>(this);
    else if (IsEqualIID(iid, IID_IToastNotificationManagerStatics2))
      *object = static_cast<IToastNotificationManagerStatics2*>(this);
    else return E_NOINTERFACE;
    AddRef();
    return S_OK;
  }
  WEBVIEW2_DOUBLE_INSPECTABLE
  HRESULT STDMETHODCALLTYPE get_History(IToastNotificationHistory** value) override {
    if (!value) return E_POINTER;
    *value = new History;
    // The object starts with a count of 1, and that reference is the caller's, so no AddRef is
    // needed.
    return S_OK;
  }
  HRESULT STDMETHODCALLTYPE CreateToastNotifier(IToastNotifier**) override {
    return not_implemented("IToastNotificationManagerStatics::CreateToastNotifier");
  }
  HRESULT STDMETHODCALLTYPE CreateToastNotifierWithId(HSTRING id, IToastNotifier** result) override {
    check_thread("IToastNotificationManagerStatics::CreateToastNotifierWithId");
    if (!result) return E_POINTER;
    // Replaces the id of any earlier notifier: after A and then B, a removal that names A changes
    // no toast.
    application_id = text_of(id);
    record({{"call", "CreateToastNotifierWithId"}, {"application_id", application_id}});
    *result = new Notifier;
    return S_OK;
  }
};

class Factory final : public IToastNotificationFactory, public Tracked {
public:
  Factory() : Tracked("ToastNotificationFactory") {}
  WEBVIEW2_DOUBLE_IUNKNOWN(IToastNotificationFactory, &IID_IToastNotificationFactory, &inspectable)
  WEBVIEW2_DOUBLE_INSPECTABLE
  HRESULT STDMETHODCALLTYPE CreateToastNotification(IInspectable* content, IToastNotification** result) override {
    check_thread("IToastNotificationFactory::CreateToastNotification");
    if (!content || !result) return E_POINTER;
    // Shared by all factories, since each activation makes a new one; a count per factory would
    // give two toasts the number 1 and one entry in the table. Calls refused above use up no
    // number.
    static int next = 1;
    // The double's own document: its IXmlDocument is the object itself.
    *result = new Toast(next++, static_cast<XmlDocument*>(reinterpret_cast<IXmlDocumentIO*>(content))->text);
    return S_OK;
  }
};

HRESULT WINAPI get_activation_factory(HSTRING name, REFIID iid, void** factory) {
  check_thread("RoGetActivationFactory");
  if (!factory) return E_POINTER;
  *factory = nullptr;
  const std::string class_name = text_of(name);
  // Checked after the thread and the pointer, so a call from the wrong thread is reported even
  // while nothing is offered.
  if (!offered) return REGDB_E_CLASSNOTREG;
  IUnknown* made_factory = nullptr;
  // Manager reaches IUnknown through two bases, so the conversion has to name one of them.
  if (class_name == "Windows.UI.Notifications.ToastNotificationManager")
    made_factory = static_cast<IToastNotificationManagerStatics*>(new Manager);
  else if (class_name == "Windows.UI.Notifications.ToastNotification")
    made_factory = static_cast<IToastNotificationFactory*>(new Factory);
  else
    return REGDB_E_CLASSNOTREG;
  // The new object holds 1 reference; a successful query makes it 2, and Release brings it back to
  // the caller's 1. If the IID is unknown, Release goes from 1 to 0 and deletes the object.
  const HRESULT answered = made_factory->QueryInterface(iid, factory);
  made_factory->Release();
  return answered;
}

// The pointer handed out is the document's IXmlDocumentIO under another type;
// CreateToastNotification reverses the same cast.
HRESULT WINAPI activate_instance(HSTRING name, IInspectable** instance) {
  check_thread("RoActivateInstance");
  if (!instance) return E_POINTER;
  *instance = nullptr;
  if (!offered || text_of(name) != "Windows.Data.Xml.Dom.XmlDocument") return REGDB_E_CLASSNOTREG;
  *instance = reinterpret_cast<IInspectable*>(static_cast<IXmlDocumentIO*>(new XmlDocument));
  return S_OK;
}

FARPROC WINAPI get_proc_address(HMODULE module, LPCSTR name) {
  // The name may be an ordinal rather than a pointer, and strcmp must not read that as text. The
  // test for a null module matters while combase.dll is not loaded: GetModuleHandleW then returns
  // null, and a null module would match it.
  if (!IS_INTRESOURCE(name) && module && module == GetModuleHandleW(L"combase.dll")) {
    if (std::strcmp(name, "RoGetActivationFactory") == 0)
      return reinterpret_cast<FARPROC>(reinterpret_cast<void*>(&get_activation_factory));
    if (std::strcmp(name, "RoActivateInstance") == 0)
      return reinterpret_cast<FARPROC>(reinterpret_cast<void*>(&activate_instance));
  }
  return system_get_proc_address(module, name);
}

// Lists every toast made, also those not shown yet or already destroyed; the flags tell them
// apart.
json shown_toasts() {
  json toasts = json::array();
  for (const auto& [number, toast] : made())
    toasts.push_back({{"toast", number}, {"xml", toast.xml}, {"shown", toast.shown}, {"hidden", toast.hidden},
                      {"in_centre", toast.in_centre}});
  return toasts;
}

} // namespace

// Has to run before the host looks up the toast functions, as pointers it already holds are not
// changed. If the patch fails, the saved pointer stays null and a later call tries again.
void watch() {
  if (system_get_proc_address) return;
  // The host finds the system's toast functions through GetProcAddress: the double answers it.
  system_get_proc_address = reinterpret_cast<GetProcAddressFunction>(
      patch_host_import("kernel32.dll", "GetProcAddress", reinterpret_cast<void*>(&get_proc_address)));
  if (!system_get_proc_address) return;
  // The library is not released, so raw_buffer stays valid and get_proc_address can find the
  // module by name.
  if (HMODULE combase = LoadLibraryW(L"combase.dll"))
    raw_buffer = reinterpret_cast<RawBuffer>(
        reinterpret_cast<void*>(system_get_proc_address(combase, "WindowsGetStringRawBuffer")));
}

// Applies offer and setting before the toast's event, so one request can do all three. Without a
// toast it just returns the present state.
json command(const json& request) {
  if (request.contains("offer")) offered = request["offer"].get<bool>();
  if (request.contains("setting")) setting = request["setting"].get<int>();
  if (request.contains("toast")) {
    const int number = request["toast"].get<int>();
    const auto it = made().find(number);
    // Covers both a number never given out and a toast whose last reference is gone.
    if (it == made().end() || !it->second.toast) return {{"error", "no toast " + std::to_string(number)}};
    // Keeps the toast alive while its handlers run, as one of them may release the host's last
    // reference.
    Ref<Toast> toast = Ref<Toast>::ref(it->second.toast);
    // A request with just a toast number is a click on it. A dismissal without a reason counts as
    // the user's, reason 0, and takes the toast out of the centre.
    const std::string event = request.value("event", "activated");
    const int reason = request.value("reason", 0);
    // ToastDismissalReason: 0 UserCanceled, 1 ApplicationHidden, 2 TimedOut (into the notification
    // centre, where it stays).
    if (event == "activated" || event == "failed" || (event == "dismissed" && reason == 0)) it->second.in_centre = false;
    // With reason 2 the toast ends up hidden but still in the centre; with reason 0 it is hidden
    // and gone from it. Both flags are set before the handlers run.
    if (event == "dismissed") it->second.hidden = true;
    const char* name = event == "activated" ? "Activated" : event == "dismissed" ? "Dismissed" : "Failed";
    Ref<DismissedArgs> args(new DismissedArgs(reason));
    int count = 0;
    // Raised on a thread of the system's, not the host's UI thread.
    std::thread([&] {
      // Only a dismissal brings arguments; handlers of the other two events get null. The calling
      // thread is blocked in join meanwhile, so a handler that waits for that thread would never
      // return.
      count = toast->events[name].raise<IToastEventHandler>(
          name, static_cast<IToastNotification*>(toast.get()),
          event == "dismissed" ? static_cast<IInspectable*>(static_cast<IToastDismissedEventArgs*>(args.get())) : nullptr);
    }).join();
    // After join the thread no longer uses the locals it captured by reference, and count holds
    // its final value.
    return {{"handlers", count}, {"toasts", shown_toasts()}};
  }
  return {{"offered", offered}, {"application_id", application_id}, {"toasts", shown_toasts()}};
}

// Goes by the table and not by live objects, so a toast the host released but left in the centre
// is reported too.
void check_at_exit() {
  for (const auto& [number, toast] : made())
    if (toast.in_centre)
      log_line("FAIL toast " + std::to_string(number) + " left in the notification centre at exit");
}

} // namespace webview2_double::toast_system
