#include "desktop/download_page.hpp"

#include "desktop/config.hpp"

#include <cstdint>
#include <cstring>
#include <utility>

namespace desktop {

PageFetch fetch_download_page() {
  return fetch_download_page(FetchOptions{.url = download_page_url()});
}

PageFetch fetch_download_page(const FetchOptions& options) {
  auto response = platform::http_get({
      .url = options.url,
      .timeout = options.timeout,
      .follow_redirects = false,
      .max_body_bytes = page_read_cap,
      .ca_file = options.ca_file,
      .resolve = options.resolve,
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
  switch (check_utf8(response.body)) {
  case Utf8Check::valid:
    break;
  case Utf8Check::cut_short:
    // The read cap itself may split the last character of a longer page: that is not the page's fault.
    if (response.truncated) {
      break;
    }
    [[fallthrough]];
  case Utf8Check::invalid:
    return std::unexpected(FetchError{FetchFailure::invalid_utf8, "the page is not valid UTF-8"});
  }
  if (response.body.size() > largest_usable_page) {
    return std::optional<std::string>{};
  }
  return std::optional<std::string>{std::move(response.body)};
}

Utf8Check check_utf8(std::string_view text) {
  const auto* at = reinterpret_cast<const unsigned char*>(text.data());
  const auto* const end = at + text.size();
  while (at != end) {
    // Most of a page is ASCII: eight bytes at a time while no byte has its high bit set.
    while (end - at >= 8) {
      std::uint64_t word;
      std::memcpy(&word, at, sizeof word);
      if ((word & 0x8080808080808080u) != 0) {
        break;
      }
      at += 8;
    }
    if (at == end) {
      break;
    }
    const unsigned lead = *at;
    if (lead < 0x80) {
      ++at;
      continue;
    }
    // Well-formed sequences: the lead byte fixes the length and the range of the second byte.
    std::size_t length = 0;
    unsigned second_low = 0x80;
    unsigned second_high = 0xbf;
    if (lead >= 0xc2 && lead <= 0xdf) {
      length = 2;
    } else if (lead >= 0xe0 && lead <= 0xef) {
      length = 3;
      if (lead == 0xe0) {
        second_low = 0xa0; // no overlong forms
      } else if (lead == 0xed) {
        second_high = 0x9f; // no surrogates
      }
    } else if (lead >= 0xf0 && lead <= 0xf4) {
      length = 4;
      if (lead == 0xf0) {
        second_low = 0x90; // no overlong forms
      } else if (lead == 0xf4) {
        second_high = 0x8f; // nothing above U+10FFFF
      }
    } else {
      return Utf8Check::invalid;
    }
    for (std::size_t i = 1; i < length; ++i) {
      if (at + i == end) {
        return Utf8Check::cut_short;
      }
      const unsigned byte = at[i];
      const unsigned low = i == 1 ? second_low : 0x80;
      const unsigned high = i == 1 ? second_high : 0xbf;
      if (byte < low || byte > high) {
        return Utf8Check::invalid;
      }
    }
    at += length;
  }
  return Utf8Check::valid;
}

} // namespace desktop
