// The Linux HTTP client's route for requests to a server on this machine under a real host name:
// pinned name resolution and a CA bundle of the caller's own. The client itself never uses it
// (http_get is this with an empty route); the tests of the update check's request do.
#pragma once

#include "desktop/http.hpp"

#include <string>
#include <vector>

namespace desktop::platform {

struct CurlRoute {
  std::string ca_file{};              // trust only this CA bundle; empty: the system's store
  std::vector<std::string> resolve{}; // "host:port:address" pins for name resolution; empty: none
};

std::expected<HttpResponse, std::string> http_get_routed(const HttpRequest& request, const CurlRoute& route);

} // namespace desktop::platform
