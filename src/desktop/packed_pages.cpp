/*
 * Turns a request path into a complete answer: the path is matched to a table entry, the entry is
 * decompressed, and the body leaves with its content type and, for HTML, the policy header. The
 * type and the header follow the key of the entry found, not the requested path, so an unknown
 * path that falls back to the index page is still served as HTML.
 */
#include "desktop/packed_pages.hpp"

#include "desktop/platform.hpp"

namespace desktop {

namespace {

bool ends_with(std::string_view text, std::string_view suffix) {
  // The size check comes first because the unsigned subtraction would wrap for a text shorter than
  // the suffix.
  return text.size() >= suffix.size() && text.substr(text.size() - suffix.size()) == suffix;
}

const PackedPage* find(std::span<const PackedPage> table, std::string_view key) {
  for (const auto& page : table)
    if (page.key == key) return &page;
  return nullptr;
}

} // namespace

const PackedPage* resolve_packed_page(std::span<const PackedPage> table, std::string_view path) {
  if (path.empty() || path == "/") return find(table, "/index.html");
  std::string key(path);
  // Keys are absolute, so "settings" becomes "/settings" and is then tried as "/settings",
  // "/settings.html" and "/settings/index.html".
  if (key.front() != '/') key.insert(key.begin(), '/');
  if (const auto* page = find(table, key)) return page;
  if (const auto* page = find(table, key + ".html")) return page;
  if (const auto* page = find(table, key + "/index.html")) return page;
  return find(table, "/index.html");
}

std::string_view content_type_for(std::string_view key) {
  if (ends_with(key, ".html")) return "text/html";
  if (ends_with(key, ".js")) return "text/javascript";
  if (ends_with(key, ".css")) return "text/css";
  if (ends_with(key, ".png")) return "image/png";
  return "application/octet-stream";
}

std::expected<ServedPage, std::string> serve_packed_page(std::span<const PackedPage> table, std::string_view path,
                                                         std::string_view content_security_policy) {
  const PackedPage* page = resolve_packed_page(table, path);
  if (!page) return std::unexpected("asset not found: " + std::string(path));
  auto body = platform::decompress_page(page->packed, page->size);
  if (!body) return std::unexpected(body.error());
  ServedPage served{std::string(page->key), std::string(content_type_for(page->key)), {}, std::move(*body)};
  if (ends_with(page->key, ".html"))
    served.headers.emplace_back("Content-Security-Policy", std::string(content_security_policy));
  return served;
}

} // namespace desktop
