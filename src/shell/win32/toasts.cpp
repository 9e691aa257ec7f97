#include "shell/win32/toasts.hpp"

#include "platform/windows/win_text.hpp"
#include "shell/win32/com_ptr.hpp"
#include "shell/win32/winrt_notifications.hpp"

#include <windows.h>
#include <roapi.h>
#include <winstring.h>

#include <atomic>
#include <map>
#include <optional>
#include <type_traits>

namespace desktop::win32 {

using namespace winrt_notifications;

namespace {

// ToastDismissalReason.UserCanceled: the user dismissed it. (ApplicationHidden is the client's own
// Hide; TimedOut moved it into the notification centre, where it stays.)
constexpr int dismissed_by_user = 0;
// The group of the page's toasts in the notification centre.
constexpr const wchar_t* toast_group = L"page";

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
  // Hide takes a toast off the screen only; the notification centre lets it go through its history
  // (ToastNotifier.Hide: "Removes the specified toast notification from the screen").
  ComPtr<IToastNotificationHistory> history;
  std::wstring app_id;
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
  state->app_id = app_id;
  if (auto with_history = manager.as<IToastNotificationManagerStatics2>(IID_IToastNotificationManagerStatics2))
    with_history->get_History(state->history.put());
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
  // Named in the notification centre by its number, so that it can be taken from there too.
  if (auto named = toast.as<IToastNotification2>(IID_IToastNotification2)) {
    HString tag(state.combase, std::to_wstring(number));
    HString group(state.combase, toast_group);
    if (tag) named->put_Tag(tag.get());
    if (group) named->put_Group(group.get());
  }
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
  State& state = *m_state;
  state.notifier->Hide(it->second.toast.get());
  if (state.history) {
    HString tag(state.combase, std::to_wstring(toast));
    HString group(state.combase, toast_group);
    HString id(state.combase, state.app_id);
    if (tag && group && id) state.history->RemoveGroupedTagWithId(tag.get(), group.get(), id.get());
  }
  state.forget(toast);
}

} // namespace desktop::win32
