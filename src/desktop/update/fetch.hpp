// The update policy's page request: reads the download page and decides whether the answer is a
// usable page. The scan of the page is in scan.hpp.
#pragma once

#include "desktop/http.hpp"
#include "desktop/update/scan.hpp"

#include <chrono>
#include <expected>
#include <functional>
#include <optional>
#include <string>
#include <string_view>

namespace desktop {

// Why a request failed. The update check drops every failure alike; the kind and the HTTP
// client's own words are kept for tests and debugging only.
enum class FetchFailure {
  transfer,     // no client, no connection, TLS, time limit or read error
  http_status,  // an answer with a status from 400 to 599
  invalid_utf8, // the body (as far as it was read) is not UTF-8
};

struct FetchError {
  FetchFailure failure;
  std::string detail;
};

// The outcome of a page request:
//   a value holding text  - the page, valid UTF-8 of at most largest_usable_page bytes;
//   a value holding empty - nothing usable: the page was read but is longer than that;
//   an error              - the request failed.
using PageFetch = std::expected<std::optional<std::string>, FetchError>;

struct FetchOptions {
  std::string url{};
  std::chrono::milliseconds timeout = request_time_limit;
};

// The HTTP request the fetch makes: the platform's client, or a test's.
using HttpGet = std::function<std::expected<platform::HttpResponse, std::string>(const platform::HttpRequest&)>;

// Reads the download page with a fresh HTTP client: one GET, redirects not followed (a 3xx answer's
// own body is the page), at most page_read_cap bytes. Blocks; never call it on the UI thread.
PageFetch fetch_download_page();
PageFetch fetch_download_page(const FetchOptions& options, const HttpGet& get = platform::http_get);

// How fetch_download_page judges an answer it has read.
PageFetch read_download_response(platform::HttpResponse response);

} // namespace desktop
