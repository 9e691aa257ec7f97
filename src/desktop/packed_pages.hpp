// The client's own pages, packed into the executable at build time (Brotli; zlib in the Windows
// build) and served on the local origin.
#pragma once

#include <cstddef>
#include <expected>
#include <span>
#include <string>
#include <string_view>
#include <utility>
#include <vector>

namespace desktop {

struct PackedPage {
  std::string_view key;                  // absolute path on the local origin, e.g. "/index.html"
  std::span<const unsigned char> packed; // compressed stream
  std::size_t size;                      // decoded size
};

// The table generated from ui/ at build time.
std::span<const PackedPage> packed_page_table();

// Finds the page for a request path: the bare origin gives "index.html"; then the exact key,
// key + ".html", key + "/index.html" and finally "index.html". Nothing only when none exists.
const PackedPage* resolve_packed_page(std::span<const PackedPage> table, std::string_view path);

std::string_view content_type_for(std::string_view key);

struct ServedPage {
  std::string key;
  std::string content_type;
  std::vector<std::pair<std::string, std::string>> headers;
  std::string body;
};

// A complete answer for a request on the local origin; the error is the "asset not found" refusal.
// HTML pages carry the content security policy header.
std::expected<ServedPage, std::string> serve_packed_page(std::span<const PackedPage> table, std::string_view path,
                                                         std::string_view content_security_policy);

} // namespace desktop
