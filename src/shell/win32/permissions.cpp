// Permission requests of a window: the core's permission policy decides each; when it asks the
// user, the request is deferred and answered from the prompt, so the page keeps running meanwhile.
#include "shell/win32/event_support.hpp"
#include "shell/win32/permission_prompt.hpp"
#include "shell/win32/permissions.hpp"

#include "desktop/permissions/policy.hpp"
#include "desktop/spelling.hpp"
#include "desktop/url.hpp"

#include <iostream>
#include <optional>

namespace desktop::win32 {

namespace {

// What a request asks for; nothing for the kinds the client never grants (geolocation, the
// clipboard, sensors and the rest): those are denied, never left to the web view's own prompt.
std::optional<PermissionAsk> ask_of(COREWEBVIEW2_PERMISSION_KIND kind) {
  switch (kind) {
  case COREWEBVIEW2_PERMISSION_KIND_NOTIFICATIONS: return PermissionAsk::notifications;
  case COREWEBVIEW2_PERMISSION_KIND_MICROPHONE: return PermissionAsk::microphone;
  case COREWEBVIEW2_PERMISSION_KIND_CAMERA: return PermissionAsk::camera;
  default: return std::nullopt;
  }
}

// Sets the request's answer, and whether the web view keeps it in its profile. The client's
// decisions file is the memory of every answer: the web view keeps none of its own (a closed
// prompt would never ask again, a stale grant would let the camera on without the file), except a
// grant of notifications, since a page checks the web view's own state of that permission before
// each notification it shows. A page that stops being granted never reaches the user anyway: the
// notification handler asks the core again.
void answer(ICoreWebView2PermissionRequestedEventArgs* args, bool allowed, std::optional<PermissionAsk> ask = {}) {
  ComPtr<ICoreWebView2PermissionRequestedEventArgs3> saving;
  args->QueryInterface(IID_ICoreWebView2PermissionRequestedEventArgs3, reinterpret_cast<void**>(saving.put()));
  if (saving) saving->put_SavesInProfile(allowed && ask == PermissionAsk::notifications ? TRUE : FALSE);
  args->put_State(allowed ? COREWEBVIEW2_PERMISSION_STATE_ALLOW : COREWEBVIEW2_PERMISSION_STATE_DENY);
}

void prompt_user(ShellWindow& window, ICoreWebView2PermissionRequestedEventArgs* args, PermissionAsk ask) {
  ComPtr<ICoreWebView2Deferral> deferral;
  if (FAILED(args->GetDeferral(deferral.put())) || !deferral) return answer(args, false);
  const std::string language = client_language(window.language, system_locale());
  Win32Shell* shell = window.shell;
  const auto texts = shell->permissions().prompt_texts(language, window.trusted_origin, ask);
  // The request waits for the answer; the prompt is shown once this event has returned.
  shell->ui().post([shell, label = window.label, handle = window.native->handle(), origin = window.trusted_origin,
                    args = ComPtr<ICoreWebView2PermissionRequestedEventArgs>::ref(args), deferral, ask, texts] {
    const auto decide = [shell, origin, args, deferral, ask](std::optional<bool> given) {
      answer(args.get(), shell->permissions().answered(origin, ask, given), ask);
      deferral->Complete();
    };
    ShellWindow* target = shell->find(label);
    // The window went before its prompt could be shown: as if the prompt were closed.
    if (!target || !target->native || target->native->handle() != handle) return decide(std::nullopt);
    shell->report({"permission-prompt", label, texts.message});
    show_permission_prompt(handle, texts, decide);
  });
}

void decide(ShellWindow& window, ICoreWebView2PermissionRequestedEventArgs* args) {
  COREWEBVIEW2_PERMISSION_KIND kind = COREWEBVIEW2_PERMISSION_KIND_UNKNOWN_PERMISSION;
  args->get_PermissionKind(&kind);
  LPWSTR raw = nullptr;
  args->get_Uri(&raw);
  const std::string asking = take_string(raw);
  const std::string page = source_of(window.view.get());
  // The service's own pages may start several downloads in a row, as they may on Linux, where no
  // such limit exists; nobody else may.
  if (kind == COREWEBVIEW2_PERMISSION_KIND_MULTIPLE_AUTOMATIC_DOWNLOADS)
    return answer(args, window.handlers.download_requested && is_service_url(asking) && is_service_url(page));
  const auto ask = ask_of(kind);
  const PermissionVerdict verdict =
      ask ? window.shell->permissions().request(window.trusted_origin, page, asking, *ask) : PermissionVerdict::deny;
  switch (verdict) {
  case PermissionVerdict::allow: answer(args, true, ask); break;
  case PermissionVerdict::deny: answer(args, false); break;
  case PermissionVerdict::ask_user: prompt_user(window, args, *ask); break;
  }
}

} // namespace

Status connect_permissions(ShellWindow& window) {
  return on_event(
      window, window.view.get(), &ICoreWebView2::add_PermissionRequested,
      [](ShellWindow& target, ICoreWebView2PermissionRequestedEventArgs* args) {
        // A request that could not be decided is denied.
        if (!guarded("permission request", [&] { decide(target, args); })) answer(args, false);
      },
      // Nobody is left to ask.
      [](ICoreWebView2PermissionRequestedEventArgs* args) { answer(args, false); });
}

std::string system_locale() {
  wchar_t name[LOCALE_NAME_MAX_LENGTH]{};
  if (GetUserDefaultLocaleName(name, LOCALE_NAME_MAX_LENGTH) == 0) return {};
  std::string locale;
  for (const wchar_t* c = name; *c; ++c)
    locale += *c == L'-' ? '_' : static_cast<char>(*c);
  return locale;
}

} // namespace desktop::win32
