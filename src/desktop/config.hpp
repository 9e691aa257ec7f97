// The client's fixed configuration: identity, the start window, the content security policy of
// the packed pages and which window may call which native command. All of it is fixed at build time.
#pragma once

#include "quorvale/build_config.hpp"
#include "desktop/shell.hpp"

#include <span>
#include <string>
#include <string_view>

namespace desktop {

namespace labels {
inline constexpr std::string_view launcher = "launcher";
inline constexpr std::string_view main = "main";
inline constexpr std::string_view downloads = "downloads";
inline constexpr std::string_view update = "update";
} // namespace labels

struct Identity {
  std::string_view product_name = build::product_name;
  std::string_view version = build::version;
};

inline constexpr Identity identity{};

// "Quorvale · v0.5.7"
std::string window_title();

// The service origin ("https://quorvale.app") and its root URL.
std::string service_root_url();
// The download page the update check reads.
std::string download_page_url();
// The origin the packed pages are served on ("quorvale://localhost"), and the address of one of them
// ("index.html" -> "quorvale://localhost/index.html").
std::string local_origin();
std::string local_page_url(std::string_view page);

// The one window the configuration lists: `launcher`, created hidden on the start page.
WindowDescription launcher_window();

// What the start page is told when a window that `connect` opened has lost its web view after
// `connect` answered (a web view that is made asynchronously): it shows its error text and retry,
// as after a failed `connect`.
inline constexpr std::string_view window_failed_script =
    "window.dispatchEvent(new Event('quorvale-window-failed'));";

// The policy of the packed pages. `script_hashes` are "sha256-..." sources of the bridge scripts the
// shell injects, `bridge_endpoints` the addresses its bridge connects to (none: no connections).
std::string content_security_policy(std::span<const std::string> script_hashes = {},
                                    std::span<const std::string> bridge_endpoints = {});

struct Permission {
  std::string_view name;
  std::span<const std::string_view> commands;
};

// The four named permission sets, and the ones granted to a window label (none for unknown
// labels), as the command table (commands.hpp) defines them.
std::span<const Permission> permissions();
std::span<const std::string_view> granted_permissions(std::string_view label);
bool command_granted(std::string_view label, std::string_view command);

} // namespace desktop
