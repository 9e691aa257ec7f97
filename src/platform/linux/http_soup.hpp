// The Linux HTTP client's route for requests to a server on this machine under a real host name:
// the address to connect to and a CA bundle of the caller's own. The client itself never uses it
// (http_get is this with an empty route); the tests of the update check's request do.
#pragma once

#include "desktop/http.hpp"

#include <string>

namespace desktop::platform {

struct HttpRoute {
  std::string ca_file{}; // trust only this CA bundle; empty: the system's store
  std::string address{}; // connect to this IP address (the URL's port) instead of the host's; empty: the host's
};

std::expected<HttpResponse, std::string> http_get_routed(const HttpRequest& request, const HttpRoute& route);

} // namespace desktop::platform
