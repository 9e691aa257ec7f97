/*
 * Turns remembered answers into verdicts for permission requests. A request first has to pass the
 * origin checks, then the answers for its kinds are combined; if the verdict is to ask, the user's
 * reply comes back through answered, which stores it so that the next such request is settled
 * without a prompt. Answers are looked up by the exact text of app_origin, so calls for one window
 * have to pass the same spelling.
 */
#include "desktop/permissions/policy.hpp"

#include "desktop/url.hpp"

#include <array>
#include <iostream>

namespace desktop {

namespace {

// These arrays have static storage, so the spans permission_kinds returns over them stay valid
// after the call.
constexpr std::array<PermissionKind, 1> notifications{PermissionKind::notifications};
constexpr std::array<PermissionKind, 1> microphone{PermissionKind::microphone};
constexpr std::array<PermissionKind, 1> camera{PermissionKind::camera};
constexpr std::array<PermissionKind, 2> microphone_and_camera{PermissionKind::microphone, PermissionKind::camera};
constexpr std::array<PermissionKind, 1> screen{PermissionKind::screen};

bool shows_own_origin(std::string_view app_origin, std::string_view page_url) {
  // An empty app origin matches no page, which makes request deny and state report denied.
  return !app_origin.empty() && is_same_origin(page_url, app_origin);
}

} // namespace

std::span<const PermissionKind> permission_kinds(PermissionAsk ask) {
  switch (ask) {
  case PermissionAsk::notifications: return notifications;
  case PermissionAsk::microphone: return microphone;
  case PermissionAsk::camera: return camera;
  case PermissionAsk::microphone_and_camera: return microphone_and_camera;
  case PermissionAsk::screen: return screen;
  }
  return {};
}

PermissionPolicy::PermissionPolicy(std::filesystem::path file) : m_decisions(std::move(file)) {}

void PermissionPolicy::load() { m_decisions.load(); }

PermissionVerdict PermissionPolicy::request(std::string_view app_origin, std::string_view page_url,
                                            PermissionAsk ask) const {
  if (!shows_own_origin(app_origin, page_url)) return PermissionVerdict::deny;
  bool all_allowed = true;
  for (const auto kind : permission_kinds(ask)) {
    const auto answer = m_decisions.decision(app_origin, kind);
    // Comparing the optional with false matches only a stored block, not a missing answer. A block
    // wins whatever the order: microphone unanswered and camera blocked gives deny, while
    // microphone allowed and camera unanswered gives ask_user.
    if (answer == false) return PermissionVerdict::deny;
    if (!answer) all_allowed = false;
  }
  return all_allowed ? PermissionVerdict::allow : PermissionVerdict::ask_user;
}

PermissionVerdict PermissionPolicy::request(std::string_view app_origin, std::string_view page_url,
                                            std::string_view asking_origin, PermissionAsk ask) const {
  // Checked in addition to the top-level page, so a frame of another origin inside the
  // application's own page is refused.
  if (app_origin.empty() || !is_same_origin(asking_origin, app_origin)) return PermissionVerdict::deny;
  return request(app_origin, page_url, ask);
}

bool PermissionPolicy::answered(std::string_view app_origin, PermissionAsk ask, std::optional<bool> allowed) {
  if (!allowed) return false;
  // The answer enters the map before the file is written, so a failed save is only logged and
  // later requests in this run still find it.
  if (auto remembered = m_decisions.remember(app_origin, permission_kinds(ask), *allowed); !remembered)
    std::cerr << "Quorvale could not save the permission decision: " << remembered.error() << std::endl;
  return *allowed;
}

std::optional<PermissionState> PermissionPolicy::state(std::string_view app_origin, std::string_view page_url,
                                                       std::string_view asking_origin,
                                                       std::string_view kind_name) const {
  const auto kind = permission_kind_named(kind_name);
  // The name is looked up before the origins are compared, so an unknown kind gives nothing even
  // for a foreign origin.
  if (!kind) return std::nullopt;
  if (!is_same_origin(asking_origin, app_origin) || !shows_own_origin(app_origin, page_url))
    return PermissionState::denied;
  const auto answer = m_decisions.decision(app_origin, *kind);
  if (!answer) return PermissionState::prompt;
  return *answer ? PermissionState::granted : PermissionState::denied;
}

std::vector<std::string> PermissionPolicy::origins(PermissionKind kind, bool allowed) const {
  return m_decisions.origins(kind, allowed);
}

PermissionPromptTexts PermissionPolicy::prompt_texts(std::string_view language, std::string_view app_origin,
                                                     PermissionAsk ask) const {
  const auto url = parse_url(app_origin);
  // An origin that does not parse is shown whole, so the prompt still names who asks.
  return permission_prompt_texts(language, url ? url->host : app_origin, ask);
}

} // namespace desktop
