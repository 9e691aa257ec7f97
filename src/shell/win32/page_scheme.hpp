// The packed local pages as the Windows web view serves them: it serves no custom scheme, so the
// pages are answered from the executable for requests on the web form of the local host name
// ("https://quorvale.localhost"). The answering itself is attached in the web view's bring-up
// (web_view.cpp). No Windows header here: this is tested on every platform.
#pragma once

#include "desktop/packed_pages.hpp"
#include "desktop/url.hpp"

#include <span>
#include <string>
#include <string_view>
#include <vector>

namespace desktop::win32 {

// The web form of the local origin: http or https, the local host name, no port, no user
// information. The only form the Windows web view uses: it serves no custom scheme.
bool is_local_page_url(const Url& url);

// The address of a packed page ("index.html") on the local origin.
std::string local_page_address(std::string_view page);

// Where the shell shows its error page: an address on the local origin that only the window
// waiting for its error page answers (see error_page_response).
std::string error_page_address();

// The request filters that route the local host name, in both web schemes, to the shell: nothing
// on the network answers for it, even on a port.
std::vector<std::string> local_origin_filters();

// A complete answer to a request the filters routed to the shell.
struct LocalResponse {
  int status = 200;
  std::string reason;
  std::string headers; // "Name: value" lines, each ended by CR LF
  std::string body;
};

// Packed pages for requests on the local origin (lookup order and headers of the packed-page
// table); "404 Not Found" for every other address and for pages that do not exist.
LocalResponse local_origin_response(std::span<const PackedPage> pages, std::string_view uri,
                                    std::string_view content_security_policy);

// The shell's error page for a failed load. Its styles are inline, and the one script it runs is its
// countdown to the next attempt, allowed by `script_source` (its "sha256-..." source).
LocalResponse error_page_response(std::string html, std::string_view script_source);

} // namespace desktop::win32
