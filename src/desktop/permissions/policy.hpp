// Who may ask the user for a permission, how the remembered answers for one request combine, and
// what is remembered. A backend reads what a request asks for, carries out the verdict, shows the
// prompt when the verdict says so and reports the user's answer; it decides nothing itself.
#pragma once

#include "desktop/permissions/decisions.hpp"
#include "desktop/permissions/texts.hpp"

#include <filesystem>
#include <optional>
#include <span>
#include <string>
#include <string_view>
#include <vector>

namespace desktop {

// The kinds one ask covers: the microphone and the camera may be asked for together.
std::span<const PermissionKind> permission_kinds(PermissionAsk ask);

enum class PermissionVerdict { allow, deny, ask_user };

// A kind's state as the web's Permissions API reports it.
enum class PermissionState { granted, denied, prompt };

class PermissionPolicy {
public:
  // The answers are remembered in `file` (see PermissionDecisions).
  explicit PermissionPolicy(std::filesystem::path file);

  // Reads the remembered answers; a damaged file is set aside and the user is asked again.
  void load();

  // A request in the window of the web application on `app_origin`, whose top-level page is
  // `page_url` (empty when the web view cannot say). Only a top-level page of the window's own
  // origin may ask; a request whose every kind was allowed is allowed, one with any kind blocked
  // is denied, and anything else asks the user.
  PermissionVerdict request(std::string_view app_origin, std::string_view page_url, PermissionAsk ask) const;
  // The same, for a web view that names the origin of the page or frame that asks (`asking_origin`):
  // a request of any other origin than the window's own is denied, whatever page the window shows.
  PermissionVerdict request(std::string_view app_origin, std::string_view page_url, std::string_view asking_origin,
                            PermissionAsk ask) const;

  // The user's answer to the prompt of a request: true allowed, false blocked, nothing when the
  // prompt was closed without an answer. An answer is remembered for every kind of the request
  // (a file that cannot be written costs one line on standard error; the answer still holds for
  // this run); a closed prompt denies this request only and the next one asks again. Returns
  // whether the request is allowed.
  bool answered(std::string_view app_origin, PermissionAsk ask, std::optional<bool> allowed);

  // The state of the kind named `kind_name` for a page of `asking_origin` in the window; nothing for
  // kinds the client does not ask for (the web view answers those itself). Other origins, and any
  // page while the window shows another origin, are denied.
  std::optional<PermissionState> state(std::string_view app_origin, std::string_view page_url,
                                       std::string_view asking_origin, std::string_view kind_name) const;

  // The origins with a remembered answer of `allowed` for `kind`.
  std::vector<std::string> origins(PermissionKind kind, bool allowed) const;

  // The prompt's words in `language`, naming the host of `app_origin`.
  PermissionPromptTexts prompt_texts(std::string_view language, std::string_view app_origin, PermissionAsk ask) const;

private:
  PermissionDecisions m_decisions;
};

} // namespace desktop
