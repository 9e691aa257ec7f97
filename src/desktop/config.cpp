#include "desktop/config.hpp"

#include "desktop/local_windows.hpp"
#include "desktop/url.hpp"

#include <array>

namespace desktop {

std::string window_title() { return std::string(identity.product_name) + " \u00b7 v" + std::string(identity.version); }

std::string service_root_url() {
  std::string url(build::service_origin);
  url += '/';
  return url;
}

std::string download_page_url() { return "https://" + std::string(build::download_host) + "/site/downloads"; }

std::string local_origin() { return std::string(build::local_scheme) + "://" + std::string(local_host); }

std::string local_page_url(std::string_view page) { return local_origin() + "/" + std::string(page); }

WindowDescription launcher_window() {
  WindowDescription window;
  window.label = std::string(labels::launcher);
  window.content = Content::packed_page;
  window.address = "index.html";
  window.title = window_title();
  window.inner_size = {640, 580};
  window.min_inner_size = Size{420, 480};
  window.visible = false;
  window.centered = true;
  window.handlers.navigation = stays_on_local_origin;
  return window;
}

std::string content_security_policy(std::span<const std::string> script_hashes,
                                    std::span<const std::string> bridge_endpoints) {
  std::string scripts = "script-src 'self'";
  for (const auto& hash : script_hashes) scripts += " '" + hash + "'";
  // Connections go to the bridge and nowhere else.
  std::string connections = "connect-src";
  for (const auto& endpoint : bridge_endpoints) connections += " " + endpoint;
  if (bridge_endpoints.empty()) connections += " 'none'";
  return "default-src 'self'; " + scripts + "; style-src 'self'; img-src 'self' data:; " + connections;
}

namespace {

constexpr std::array<std::string_view, 1> connect_commands{"connect"};
constexpr std::array<std::string_view, 1> launcher_language_commands{"launcher_language"};
constexpr std::array<std::string_view, 3> update_prompt_commands{"update_info", "open_update_downloads",
                                                                 "dismiss_update"};
constexpr std::array<std::string_view, 3> download_notification_commands{"downloads_ready", "hide_downloads",
                                                                         "reveal_download"};

constexpr std::array<Permission, 4> permission_table{{
    {"allow-connect", connect_commands},
    {"allow-launcher-language", launcher_language_commands},
    {"allow-update-prompt", update_prompt_commands},
    {"allow-download-notifications", download_notification_commands},
}};

constexpr std::array<std::string_view, 2> launcher_grants{"allow-connect", "allow-launcher-language"};
constexpr std::array<std::string_view, 1> update_grants{"allow-update-prompt"};
constexpr std::array<std::string_view, 1> downloads_grants{"allow-download-notifications"};

} // namespace

std::span<const Permission> permissions() { return permission_table; }

std::span<const std::string_view> granted_permissions(std::string_view label) {
  if (label == labels::launcher) return launcher_grants;
  if (label == labels::update) return update_grants;
  if (label == labels::downloads) return downloads_grants;
  return {};
}

bool command_granted(std::string_view label, std::string_view command) {
  for (const auto granted : granted_permissions(label))
    for (const auto& permission : permission_table)
      if (permission.name == granted)
        for (const auto name : permission.commands)
          if (name == command) return true;
  return false;
}

} // namespace desktop
