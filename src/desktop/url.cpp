#include "desktop/url.hpp"

#include "quorvale/build_config.hpp"

namespace desktop {

bool has_user_info(const Url& url) { return !url.user.empty() || url.password.has_value(); }

bool is_service_url(const Url& url) {
  return url.scheme == "https" && url.host == build::service_host && (url.port == -1 || url.port == 443) &&
         !has_user_info(url);
}

bool is_service_url(std::string_view text) {
  const auto url = parse_url(text);
  return url && is_service_url(*url);
}

bool is_local_origin_url(const Url& url) {
  if (has_user_info(url) || url.port != -1) return false;
  if (url.scheme == build::local_scheme) return url.host == local_host;
#ifdef _WIN32
  // The Windows web view serves the packed pages under a web-scheme form of the local host name.
  if (url.scheme == "http" || url.scheme == "https") return url.host == std::string(build::local_scheme) + "." + std::string(local_host);
#endif
  return false;
}

} // namespace desktop
