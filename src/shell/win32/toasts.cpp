#include "shell/win32/toasts.hpp"

#include "platform/windows/win_text.hpp"
#include "shell/win32/com_ptr.hpp"

#include <windows.h>
#include <eventtoken.h>
#include <inspectable.h>
#include <roapi.h>
#include <winstring.h>

#include <atomic>
#include <map>
#include <optional>
#include <type_traits>

namespace desktop::win32 {

namespace {

// The few WinRT interfaces the client needs, which Debian's mingw-w64 has no header for. Methods
// and their order follow the reference pages of the classes (learn.microsoft.com/uwp/api/
// windows.ui.notifications.toastnotificationmanager, .toastnotifier, .toastnotification,
// .toastdismissedeventargs; windows.data.xml.dom.xmldocument); the IIDs are those Windows.winmd
// gives the interfaces, and for the typed event handlers the IIDs the WinRT type system derives
// from TypedEventHandler<ToastNotification, ...>'s signature. Methods the client never calls keep
// their place in the table with a plain signature.
const IID IID_IToastNotificationManagerStatics = {
    0x50ac103f, 0xd235, 0x4598, {0xbb, 0xef, 0x98, 0xfe, 0x4d, 0x1a, 0x3a, 0xd4}};
const IID IID_IToastNotificationFactory = {0x04124b20, 0x82c6, 0x4229, {0xb1, 0x09, 0xfd, 0x9e, 0xd4, 0x66, 0x2b, 0x53}};
const IID IID_IXmlDocument = {0xf7f3a506, 0x1e87, 0x42d6, {0xbc, 0xfb, 0xb8, 0xc8, 0x09, 0xfa, 0x54, 0x94}};
const IID IID_IXmlDocumentIO = {0x6cd0e74e, 0xee65, 0x4489, {0x9e, 0xbf, 0xca, 0x43, 0xe8, 0x7b, 0xa6, 0x37}};
const IID IID_IToastDismissedEventArgs = {0x3f89d935, 0xd9cb, 0x4538, {0xa0, 0xf0, 0xff, 0xe7, 0x65, 0x99, 0x38, 0xf8}};
// TypedEventHandler<ToastNotification, Object> (Activated), <..., ToastDismissedEventArgs>
// (Dismissed), <..., ToastFailedEventArgs> (Failed).
const IID IID_ToastActivatedHandler = {0xab54de2d, 0x97d9, 0x5528, {0xb6, 0xad, 0x10, 0x5a, 0xfe, 0x15, 0x65, 0x30}};
const IID IID_ToastDismissedHandler = {0x61c2402f, 0x0ed0, 0x5a18, {0xab, 0x69, 0x59, 0xf4, 0xaa, 0x99, 0xa3, 0x68}};
const IID IID_ToastFailedHandler = {0x95e3e803, 0xc969, 0x5e3a, {0x97, 0x53, 0xea, 0x2a, 0xd2, 0x2a, 0x9a, 0x33}};
// IAgileObject (objidl): the handlers may be called on any thread.
const IID IID_AgileObject = {0x94ea2b94, 0xe9cc, 0x49e0, {0xc0, 0xff, 0xee, 0x64, 0xca, 0x8f, 0x5b, 0x90}};

struct IToastNotification;

// The three typed event handlers of a toast share one shape: Invoke(sender, args).
struct IToastEventHandler : IUnknown {
  virtual HRESULT STDMETHODCALLTYPE Invoke(IToastNotification* sender, IInspectable* args) = 0;
};

struct IToastNotification : IInspectable {
  virtual HRESULT STDMETHODCALLTYPE get_Content(IInspectable** value) = 0;
  virtual HRESULT STDMETHODCALLTYPE put_ExpirationTime(void* value) = 0;
  virtual HRESULT STDMETHODCALLTYPE get_ExpirationTime(void** value) = 0;
  virtual HRESULT STDMETHODCALLTYPE add_Dismissed(IToastEventHandler* handler, EventRegistrationToken* token) = 0;
  virtual HRESULT STDMETHODCALLTYPE remove_Dismissed(EventRegistrationToken token) = 0;
  virtual HRESULT STDMETHODCALLTYPE add_Activated(IToastEventHandler* handler, EventRegistrationToken* token) = 0;
  virtual HRESULT STDMETHODCALLTYPE remove_Activated(EventRegistrationToken token) = 0;
  virtual HRESULT STDMETHODCALLTYPE add_Failed(IToastEventHandler* handler, EventRegistrationToken* token) = 0;
  virtual HRESULT STDMETHODCALLTYPE remove_Failed(EventRegistrationToken token) = 0;
};

struct IToastNotifier : IInspectable {
  virtual HRESULT STDMETHODCALLTYPE Show(IToastNotification* notification) = 0;
  virtual HRESULT STDMETHODCALLTYPE Hide(IToastNotification* notification) = 0;
  virtual HRESULT STDMETHODCALLTYPE get_Setting(int* value) = 0; // NotificationSetting
};

struct IToastNotificationManagerStatics : IInspectable {
  virtual HRESULT STDMETHODCALLTYPE CreateToastNotifier(IToastNotifier** result) = 0;
  virtual HRESULT STDMETHODCALLTYPE CreateToastNotifierWithId(HSTRING application_id, IToastNotifier** result) = 0;
};

struct IToastNotificationFactory : IInspectable {
  virtual HRESULT STDMETHODCALLTYPE CreateToastNotification(IInspectable* content, IToastNotification** result) = 0;
};

struct IToastDismissedEventArgs : IInspectable {
  virtual HRESULT STDMETHODCALLTYPE get_Reason(int* value) = 0; // ToastDismissalReason
};

struct IXmlDocumentIO : IInspectable {
  virtual HRESULT STDMETHODCALLTYPE LoadXml(HSTRING xml) = 0;
};

// ToastDismissalReason.UserCanceled: the user dismissed it. (ApplicationHidden is the client's own
// Hide; TimedOut moved it into the notification centre, where it stays.)
constexpr int dismissed_by_user = 0;

// combase.dll's WinRT entry points, found at run time: a system without them offers no toasts.
struct Combase {
  decltype(&RoGetActivationFactory) get_factory = nullptr;
  decltype(&RoActivateInstance) activate = nullptr;
  decltype(&WindowsCreateString) create_string = nullptr;
  decltype(&WindowsDeleteString) delete_string = nullptr;

  static std::optional<Combase> load() {
    HMODULE module = LoadLibraryExW(L"combase.dll", nullptr, LOAD_LIBRARY_SEARCH_SYSTEM32);
    if (!module) return std::nullopt;
    Combase found;
    const auto find = [module](auto& function, const char* name) {
      function = reinterpret_cast<std::remove_reference_t<decltype(function)>>(
          reinterpret_cast<void*>(GetProcAddress(module, name)));
      return function != nullptr;
    };
    if (!find(found.get_factory, "RoGetActivationFactory") || !find(found.activate, "RoActivateInstance") ||
        !find(found.create_string, "WindowsCreateString") || !find(found.delete_string, "WindowsDeleteString"))
      return std::nullopt;
    return found;
  }
};

// A WinRT string, deleted with its owner.
class HString {
public:
  HString(const Combase& combase, const std::wstring& text) : m_combase(combase) {
    if (FAILED(combase.create_string(text.c_str(), static_cast<UINT32>(text.size()), &m_string))) m_string = nullptr;
  }
  ~HString() {
    if (m_string) m_combase.delete_string(m_string);
  }
  HString(const HString&) = delete;
  HString& operator=(const HString&) = delete;
  HSTRING get() const { return m_string; }
  explicit operator bool() const { return m_string != nullptr; }

private:
  const Combase& m_combase;
  HSTRING m_string = nullptr;
};

} // namespace

// The toasts shown, shared with the events' handlers, which may outlive the Toasts object.
struct Toasts::State {
  Combase combase;
  Toasts::Post post;
  ComPtr<IToastNotifier> notifier;
  ComPtr<IToastNotificationFactory> factory;
  struct Shown {
    ComPtr<IToastNotification> toast;
    EventRegistrationToken activated{}, dismissed{}, failed{};
    std::function<void(ToastEnd)> ended;
  };
  std::map<int, Shown> shown; // UI thread only
  int next = 1;

  // Lets a toast go: its handlers are removed, and `ended` is not called any more.
  void forget(int toast) {
    const auto it = shown.find(toast);
    if (it == shown.end()) return;
    it->second.toast->remove_Activated(it->second.activated);
    it->second.toast->remove_Dismissed(it->second.dismissed);
    it->second.toast->remove_Failed(it->second.failed);
    shown.erase(it);
  }
  // On the UI thread: how the toast ended, once.
  void end(int toast, ToastEnd how) {
    const auto it = shown.find(toast);
    if (it == shown.end()) return;
    auto ended = std::move(it->second.ended);
    forget(toast);
    if (ended) ended(how);
  }
};

namespace {

// One handler of a toast's event: called on a thread of the system's, it only posts the event to
// the UI thread, where the toast is found again by its number (gone once hidden).
class ToastHandler final : public IToastEventHandler {
public:
  ToastHandler(REFIID iid, std::weak_ptr<Toasts::State> state, Toasts::Post post, int toast)
      : m_iid(iid), m_state(std::move(state)), m_post(std::move(post)), m_toast(toast) {}
  HRESULT STDMETHODCALLTYPE QueryInterface(REFIID iid, void** object) override {
    if (!object) return E_POINTER;
    if (IsEqualIID(iid, m_iid) || IsEqualIID(iid, IID_IUnknown) || IsEqualIID(iid, IID_AgileObject)) {
      *object = static_cast<IToastEventHandler*>(this);
      AddRef();
      return S_OK;
    }
    *object = nullptr;
    return E_NOINTERFACE;
  }
  ULONG STDMETHODCALLTYPE AddRef() override { return ++m_references; }
  ULONG STDMETHODCALLTYPE Release() override {
    const ULONG left = --m_references;
    if (left == 0) delete this;
    return left;
  }
  HRESULT STDMETHODCALLTYPE Invoke(IToastNotification*, IInspectable* args) override {
    std::optional<ToastEnd> how;
    if (IsEqualIID(m_iid, IID_ToastActivatedHandler)) how = ToastEnd::clicked;
    else if (IsEqualIID(m_iid, IID_ToastFailedHandler)) how = ToastEnd::failed;
    else {
      ComPtr<IToastDismissedEventArgs> dismissed;
      if (args) args->QueryInterface(IID_IToastDismissedEventArgs, reinterpret_cast<void**>(dismissed.put()));
      int reason = -1;
      if (dismissed && SUCCEEDED(dismissed->get_Reason(&reason)) && reason == dismissed_by_user)
        how = ToastEnd::dismissed;
    }
    if (how)
      m_post([state = m_state, toast = m_toast, how = *how] {
        if (auto alive = state.lock()) alive->end(toast, how);
      });
    return S_OK;
  }

private:
  IID m_iid;
  std::weak_ptr<Toasts::State> m_state;
  Toasts::Post m_post;
  int m_toast;
  std::atomic<ULONG> m_references{1};
};

} // namespace

Toasts::Toasts(std::shared_ptr<State> state) : m_state(std::move(state)) {}

Toasts::~Toasts() {
  // The page's notifications end with the client: none is left behind in the notification centre.
  while (!m_state->shown.empty()) hide(m_state->shown.begin()->first);
}

std::unique_ptr<Toasts> Toasts::create(const std::wstring& app_id, Post post, ToastOffer& offer) {
  offer = {};
  auto combase = Combase::load();
  if (!combase) return nullptr;
  auto state = std::make_shared<State>();
  state->combase = *combase;
  state->post = std::move(post);
  ComPtr<IToastNotificationManagerStatics> manager;
  {
    HString name(state->combase, L"Windows.UI.Notifications.ToastNotificationManager");
    if (!name || FAILED(state->combase.get_factory(name.get(), IID_IToastNotificationManagerStatics,
                                                   reinterpret_cast<void**>(manager.put()))) ||
        !manager)
      return nullptr;
  }
  {
    HString name(state->combase, L"Windows.UI.Notifications.ToastNotification");
    if (!name || FAILED(state->combase.get_factory(name.get(), IID_IToastNotificationFactory,
                                                   reinterpret_cast<void**>(state->factory.put()))) ||
        !state->factory)
      return nullptr;
  }
  offer.manager = true;
  HString id(state->combase, app_id);
  if (!id || FAILED(manager->CreateToastNotifierWithId(id.get(), state->notifier.put())) || !state->notifier)
    return nullptr;
  offer.notifier = true;
  int setting = -1;
  if (SUCCEEDED(state->notifier->get_Setting(&setting))) offer.setting = setting;
  if (notification_path(offer) != NotificationPath::toast) return nullptr;
  return std::unique_ptr<Toasts>(new Toasts(std::move(state)));
}

int Toasts::show(const std::string& xml, std::function<void(ToastEnd)> ended) {
  State& state = *m_state;
  ComPtr<IInspectable> document;
  {
    HString name(state.combase, L"Windows.Data.Xml.Dom.XmlDocument");
    if (!name || FAILED(state.combase.activate(name.get(), document.put())) || !document) return 0;
  }
  auto loader = document.as<IXmlDocumentIO>(IID_IXmlDocumentIO);
  HString text(state.combase, platform::widen(xml));
  if (!loader || !text || FAILED(loader->LoadXml(text.get()))) return 0;
  auto content = document.as<IInspectable>(IID_IXmlDocument);
  ComPtr<IToastNotification> toast;
  if (!content || FAILED(state.factory->CreateToastNotification(content.get(), toast.put())) || !toast) return 0;

  const int number = state.next++;
  State::Shown shown{toast, {}, {}, {}, std::move(ended)};
  const auto handler = [&](REFIID iid) {
    ComPtr<IToastEventHandler> made;
    *made.put() = new ToastHandler(iid, m_state, state.post, number);
    return made;
  };
  const bool followed =
      SUCCEEDED(toast->add_Activated(handler(IID_ToastActivatedHandler).get(), &shown.activated)) &&
      SUCCEEDED(toast->add_Dismissed(handler(IID_ToastDismissedHandler).get(), &shown.dismissed)) &&
      SUCCEEDED(toast->add_Failed(handler(IID_ToastFailedHandler).get(), &shown.failed));
  state.shown.emplace(number, std::move(shown));
  // One the client cannot follow, it does not show: nobody would hear of its click.
  if (!followed || FAILED(state.notifier->Show(toast.get()))) {
    state.forget(number);
    return 0;
  }
  return number;
}

void Toasts::hide(int toast) {
  const auto it = m_state->shown.find(toast);
  if (it == m_state->shown.end()) return;
  m_state->notifier->Hide(it->second.toast.get());
  m_state->forget(toast);
}

} // namespace desktop::win32
