/*
 * Requests the download page and sorts the answer into text, nothing usable or an error. The
 * overload without arguments supplies the address and keeps the default time limit; the other
 * sends the request through `get` and hands an answer to read_download_response, which tests
 * status, encoding and size in that order.
 */
#include "desktop/update/fetch.hpp"

#include "desktop/config.hpp"
#include "desktop/text.hpp"

#include <utility>

namespace desktop {

PageFetch fetch_download_page() {
  return fetch_download_page(FetchOptions{.url = download_page_url()});
}

PageFetch fetch_download_page(const FetchOptions& options, const HttpGet& get) {
  auto response = get({
      .url = options.url,
      .timeout = options.timeout,
      .follow_redirects = false,
      .max_body_bytes = page_read_cap,
  });
  if (!response) {
    return std::unexpected(FetchError{FetchFailure::transfer, std::move(response.error())});
  }
  return read_download_response(std::move(*response));
}

PageFetch read_download_response(platform::HttpResponse response) {
  if (response.status >= 400 && response.status <= 599) {
    return std::unexpected(FetchError{FetchFailure::http_status, "HTTP status " + std::to_string(response.status)});
  }
  switch (text::check_utf8(response.body)) {
  case text::Utf8Check::valid:
    break;
  case text::Utf8Check::cut_short:
    // The read cap itself may split the last character of a longer page: that is not the page's fault.
    if (response.truncated) {
      break;
    }
    [[fallthrough]];
  case text::Utf8Check::invalid:
    return std::unexpected(FetchError{FetchFailure::invalid_utf8, "the page is not valid UTF-8"});
  }
  // A body that fills the read cap has 2,097,153 bytes, one over the limit, so it yields an empty
  // value and not an error.
  if (response.body.size() > largest_usable_page) {
    return std::optional<std::string>{};
  }
  return std::optional<std::string>{std::move(response.body)};
}

} // namespace desktop
