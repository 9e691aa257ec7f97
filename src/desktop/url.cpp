/*
 * Decides which addresses count as the service, as the same origin or as the client's own pages,
 * and repairs stray percent signs. The checks work on parsed URLs, and text that does not parse
 * fails them. User info rules an address out in each check.
 */
#include "desktop/url.hpp"

#include "quorvale/build_config.hpp"

namespace desktop {

namespace {

bool is_hex_digit(char c) { return (c >= '0' && c <= '9') || (c >= 'a' && c <= 'f') || (c >= 'A' && c <= 'F'); }

} // namespace

std::string escape_stray_percent_signs(std::string_view text) {
  std::string escaped;
  escaped.reserve(text.size());
  for (std::size_t i = 0; i < text.size(); ++i) {
    escaped += text[i];
    // Two hex digits must follow within the text: "%41" stays as it is, "50% off" becomes "50%25
    // off", and a final "%4" becomes "%254".
    const bool valid = i + 2 < text.size() && is_hex_digit(text[i + 1]) && is_hex_digit(text[i + 2]);
    if (text[i] == '%' && !valid) escaped += "25";
  }
  return escaped;
}

// A password that is present but empty still counts.
bool has_user_info(const Url& url) { return !url.user.empty() || url.password.has_value(); }

bool is_service_url(const Url& url) {
  return url.scheme == "https" && url.host == build::service_host && (url.port == -1 || url.port == 443) &&
         !has_user_info(url);
}

bool is_service_url(std::string_view text) {
  const auto url = parse_url(text);
  return url && is_service_url(*url);
}

namespace {

// Port -1 means the URL names none, so https without a port matches https with 443.
int effective_port(const Url& url) {
  if (url.port != -1) return url.port;
  if (url.scheme == "https") return 443;
  if (url.scheme == "http") return 80;
  return -1;
}

} // namespace

bool is_same_origin(std::string_view a, std::string_view b) {
  const auto first = parse_url(a);
  const auto second = parse_url(b);
  return first && second && !has_user_info(*first) && !has_user_info(*second) && !first->host.empty() &&
         first->scheme == second->scheme && first->host == second->host &&
         effective_port(*first) == effective_port(*second);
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
