// URLs as the platform's own parser reads them. Origin checks depend on this parse, so it is never
// done by hand: parse_url is implemented per platform (GLib's GUri on Linux, the URI API on Windows).
#pragma once

#include <optional>
#include <string>
#include <string_view>

namespace desktop {

struct Url {
  std::string text;   // the address as given
  std::string scheme; // lower case
  std::string user;   // empty when there is none
  std::optional<std::string> password;
  std::string host;   // normalised: lower case, no brackets
  int port = -1;      // -1 when no port is written
  std::string path;
  std::string query;
  std::string fragment;
};

// Parses an absolute URL; nothing when it is not one.
std::optional<Url> parse_url(std::string_view text);

// The web view passes a stray "%" (as in "?q=100%" or "%zz") through unchanged and reads it as a
// percent sign; the platforms' strict parsers refuse the whole address. Writing each stray one as
// "%25" lets them read it the same way, while everything else, the host and the user name above
// all, is still parsed strictly. Both platforms' parse_url do this first.
std::string escape_stray_percent_signs(std::string_view text);

bool has_user_info(const Url& url);

// The service origin's test: https, the service host, port 443 (given or not), no user information.
bool is_service_url(const Url& url);
bool is_service_url(std::string_view text);

// The host of the local origin, the origin the packed pages are served on ("quorvale://localhost").
// The Windows web view serves them under a web scheme and "<scheme>.localhost" instead.
inline constexpr std::string_view local_host = "localhost";

// Both are absolute URLs of the same scheme, host and port (a port not given is the scheme's
// default for http and https), and neither carries user information.
bool is_same_origin(std::string_view a, std::string_view b);

// Pages of the client's own local origin.
bool is_local_origin_url(const Url& url);

} // namespace desktop
