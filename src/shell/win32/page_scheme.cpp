/*
 * Answers requests to the client's own host from packed pages, without a server.
 * local_origin_filters names the addresses to intercept, and local_origin_response checks each one
 * again before looking up its page. What cannot be served becomes a 404 with a plain-text reason.
 */
#include "shell/win32/page_scheme.hpp"

#include "desktop/config.hpp"

namespace desktop::win32 {

namespace {

std::string local_host() {
  std::string host(build::local_scheme);
  host += ".localhost";
  return host;
}

LocalResponse not_found(std::string message) {
  return LocalResponse{404, "Not Found", "Content-Type: text/plain; charset=utf-8\r\n", std::move(message)};
}

} // namespace

bool is_local_page_url(const Url& url) {
  // With a local_scheme of "app" the host must be exactly app.localhost; an address with a port or
  // user information is refused.
  return (url.scheme == "https" || url.scheme == "http") && url.host == local_host() && url.port == -1 &&
         !has_user_info(url);
}

std::string local_page_address(std::string_view page) { return "https://" + local_host() + "/" + std::string(page); }

std::string error_page_address() { return local_page_address("load-error"); }

std::vector<std::string> local_origin_filters() {
  const std::string host = local_host();
  // The last two patterns also catch addresses with a port, so those get the 404 here.
  return {"https://" + host + "/*", "http://" + host + "/*", "https://" + host + ":*", "http://" + host + ":*"};
}

LocalResponse local_origin_response(std::span<const PackedPage> pages, std::string_view uri,
                                    std::string_view content_security_policy) {
  const auto url = parse_url(uri);
  // The filters are wildcards: what they let through is checked here with the platform's parser.
  if (!url || !is_local_page_url(*url))
    return not_found("asset not found: " + std::string(uri));
  auto page = serve_packed_page(pages, url->path, content_security_policy);
  if (!page) return not_found(page.error());
  LocalResponse response{200, "OK", "Content-Type: " + page->content_type + "\r\n", std::move(page->body)};
  for (const auto& [name, value] : page->headers) response.headers += name + ": " + value + "\r\n";
  return response;
}

LocalResponse error_page_response(std::string html, std::string_view script_source) {
  // The source is quoted here, so it is passed bare: nonce-abc becomes 'nonce-abc'. Beyond that
  // script source, the policy admits inline styles only.
  return LocalResponse{200, "OK",
                       "Content-Type: text/html\r\n"
                       "Content-Security-Policy: default-src 'none'; style-src 'unsafe-inline'; script-src '" +
                           std::string(script_source) + "'\r\n",
                       std::move(html)};
}

} // namespace desktop::win32
