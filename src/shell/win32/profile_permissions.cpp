#include "shell/win32/profile_permissions.hpp"

#include "desktop/permissions/policy.hpp"
#include "platform/windows/win_text.hpp"
#include "shell/win32/webview_loader.hpp"

#include <expected>
#include <iostream>
#include <memory>
#include <string>
#include <utility>
#include <vector>

namespace desktop::win32 {

namespace {

struct ProfileState {
  COREWEBVIEW2_PERMISSION_KIND kind;
  COREWEBVIEW2_PERMISSION_STATE state;
  const char* name;
};

// Notifications as the decisions file has them (none: the page is asked again). The microphone and
// the camera the profile keeps nothing of: the client answers each request from its file, and a
// state left in the profile would answer the page without asking the client.
std::vector<ProfileState> profile_states(const PermissionPolicy& policy, const std::string& origin) {
  const auto notifications =
      policy.state(origin, origin + "/", origin, permission_kind_name(PermissionKind::notifications));
  const COREWEBVIEW2_PERMISSION_STATE notification_state =
      notifications == PermissionState::granted  ? COREWEBVIEW2_PERMISSION_STATE_ALLOW
      : notifications == PermissionState::denied ? COREWEBVIEW2_PERMISSION_STATE_DENY
                                                 : COREWEBVIEW2_PERMISSION_STATE_DEFAULT;
  return {{COREWEBVIEW2_PERMISSION_KIND_NOTIFICATIONS, notification_state, "notifications"},
          {COREWEBVIEW2_PERMISSION_KIND_MICROPHONE, COREWEBVIEW2_PERMISSION_STATE_DEFAULT, "microphone"},
          {COREWEBVIEW2_PERMISSION_KIND_CAMERA, COREWEBVIEW2_PERMISSION_STATE_DEFAULT, "camera"}};
}

// The profile's permission interface, or why there is none.
std::expected<ComPtr<ICoreWebView2Profile4>, std::string> profile_of(ICoreWebView2* view) {
  ComPtr<ICoreWebView2_13> with_profile;
  view->QueryInterface(IID_ICoreWebView2_13, reinterpret_cast<void**>(with_profile.put()));
  if (!with_profile) return std::unexpected(std::string("the runtime has no profile interface (ICoreWebView2_13)"));
  ComPtr<ICoreWebView2Profile> profile;
  if (const HRESULT got = with_profile->get_Profile(profile.put()); FAILED(got) || !profile)
    return std::unexpected("the web view gave no profile: " + web_view_error(FAILED(got) ? got : E_NOINTERFACE));
  auto permissions = profile.as<ICoreWebView2Profile4>(IID_ICoreWebView2Profile4);
  if (!permissions)
    return std::unexpected(std::string("the runtime cannot set a profile's permissions (ICoreWebView2Profile4)"));
  return permissions;
}

} // namespace

void align_profile_permissions(ShellWindow& window, std::function<void()> done) {
  if (window.trusted_origin.empty()) return done();
  auto profile = profile_of(window.view.get());
  if (!profile) {
    // An older runtime: the profile keeps the grants it saved; the client still shows no
    // notification its file does not allow.
    static bool said = false;
    if (!std::exchange(said, true))
      std::cerr << "Quorvale desktop: " << profile.error()
                << "; a notification grant the web view saved stays until the user clears it" << std::endl;
    return done();
  }
  const auto states = profile_states(window.shell->permissions(), window.trusted_origin);
  // `done` once every state has answered, whichever way.
  auto left = std::make_shared<std::size_t>(states.size());
  auto answered = [left, done = std::move(done)]() {
    if (--*left == 0) done();
  };
  const std::wstring origin = platform::widen(window.trusted_origin);
  for (const auto& entry : states) {
    const auto failed = [name = entry.name](HRESULT result) {
      std::cerr << "Quorvale desktop: the web view's " << name
                << " permission could not be set from the client's decisions: " << web_view_error(result) << std::endl;
    };
    auto handler = make_handler<ICoreWebView2SetPermissionStateCompletedHandler, HRESULT>(
        IID_ICoreWebView2SetPermissionStateCompletedHandler, [failed, answered](HRESULT result) -> HRESULT {
          if (FAILED(result)) failed(result);
          answered();
          return S_OK;
        });
    if (const HRESULT started = (*profile)->SetPermissionState(entry.kind, origin.c_str(), entry.state, handler.get());
        FAILED(started)) {
      failed(started);
      answered();
    }
  }
}

} // namespace desktop::win32
