// The HTTP client behind the update check, implemented once per platform
// (src/platform/linux/http_curl.cpp on Linux). Nothing here exposes a platform header.
#pragma once

#include <chrono>
#include <cstddef>
#include <expected>
#include <string>

namespace desktop::platform {

struct HttpRequest {
  std::string url{};
  std::chrono::milliseconds timeout{}; // for the whole exchange, body included
  bool follow_redirects = false;
  std::size_t max_body_bytes = 0; // the read cap
};

struct HttpResponse {
  long status = 0;
  std::string body{};     // at most max_body_bytes
  bool truncated = false; // the server sent more than max_body_bytes; the transfer was cut there
};

// One GET with no body and no header, user agent or cookie of our own; a fresh client per call.
// A body longer than the cap ends the transfer once the cap is passed and is not an error; every
// other error (client setup, connection, TLS, time limit, read) fails with the client's own words.
std::expected<HttpResponse, std::string> http_get(const HttpRequest& request);

} // namespace desktop::platform
