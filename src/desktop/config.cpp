/*
 * Builds the window title, addresses, launcher description and content security policy from
 * constants, and answers permission questions from the command table. The grouped permission sets
 * are made on first use and kept until exit, so the spans handed out stay valid. A single command
 * is checked against the table itself, not against the groups.
 */
#include "desktop/config.hpp"

#include "desktop/commands.hpp"
#include "desktop/local_windows.hpp"
#include "desktop/url.hpp"

#include <algorithm>
#include <map>
#include <vector>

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
  // The quotes are added here, so callers pass the bare hash; endpoints below go in unquoted.
  for (const auto& hash : script_hashes) scripts += " '" + hash + "'";
  // Connections go to the bridge and nowhere else.
  std::string connections = "connect-src";
  for (const auto& endpoint : bridge_endpoints) connections += " " + endpoint;
  // The keyword is valid only when it stands alone, so it is added just for an empty list.
  if (bridge_endpoints.empty()) connections += " 'none'";
  return "default-src 'self'; " + scripts + "; style-src 'self'; img-src 'self' data:; " + connections;
}

namespace {

// The permission sets as the command table groups them, and the sets granted to each window.
struct PermissionSets {
  std::vector<std::vector<std::string_view>> commands;
  std::vector<Permission> sets;
  std::map<std::string_view, std::vector<std::string_view>, std::less<>> granted;

  PermissionSets() {
    const auto table = command_table();
    for (const auto& command : table) {
      // A new set starts whenever the permission name changes, which works because the table keeps
      // each set together. The first command's windows stand for the whole set. The launcher, for
      // example, receives allow-connect and then allow-launcher-language.
      if (sets.empty() || sets.back().name != command.permission) {
        commands.emplace_back();
        sets.push_back(Permission{command.permission, {}});
        for (const auto window : command.windows) granted[window].push_back(command.permission);
      }
      commands.back().push_back(command.name);
    }
    // Done after the grouping, when each list holds all its names; assigning earlier would miss
    // those added later.
    for (std::size_t i = 0; i < sets.size(); ++i) sets[i].commands = commands[i];
  }
};

const PermissionSets& permission_sets() {
  static const PermissionSets built;
  return built;
}

} // namespace

std::span<const Permission> permissions() { return permission_sets().sets; }

std::span<const std::string_view> granted_permissions(std::string_view label) {
  const auto& granted = permission_sets().granted;
  const auto found = granted.find(label);
  // A label with no grants gets an empty span.
  if (found == granted.end()) return {};
  return found->second;
}

// An unknown command gives false just like one that is not granted, so the bridge refuses it
// before dispatch.
bool command_granted(std::string_view label, std::string_view command) {
  const auto table = command_table();
  const auto entry = std::ranges::find(table, command, &Command::name);
  return entry != table.end() && std::ranges::find(entry->windows, label) != entry->windows.end();
}

} // namespace desktop
