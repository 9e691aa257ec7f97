// URL parsing with GLib's GUri.
#include "desktop/url.hpp"

#include <glib.h>

#include <memory>

namespace desktop {

namespace {

struct UriUnref {
  void operator()(GUri* uri) const { g_uri_unref(uri); }
};

std::string text_or_empty(const char* text) { return text ? text : ""; }

} // namespace

std::optional<Url> parse_url(std::string_view text) {
  const std::string owned(text);
  // GUri's relaxed mode is no way out of strict parsing: it reads "a.example;b.example" as the host
  // "a.example". Path, query and fragment stay as written (a stray "%" reads "%25"); host and user information
  // are decoded, so that "%2e" in a host name cannot hide the real host from the origin checks.
  const auto flags = static_cast<GUriFlags>(G_URI_FLAGS_HAS_PASSWORD | G_URI_FLAGS_ENCODED_PATH |
                                            G_URI_FLAGS_ENCODED_QUERY | G_URI_FLAGS_ENCODED_FRAGMENT);
  std::unique_ptr<GUri, UriUnref> uri(g_uri_parse(escape_stray_percent_signs(text).c_str(), flags, nullptr));
  if (!uri) return std::nullopt;

  Url url;
  url.text = owned;
  std::unique_ptr<char, decltype(&g_free)> scheme(g_ascii_strdown(g_uri_get_scheme(uri.get()), -1), g_free);
  url.scheme = scheme.get();
  url.user = text_or_empty(g_uri_get_user(uri.get()));
  if (const char* password = g_uri_get_password(uri.get())) url.password = password;
  if (const char* host = g_uri_get_host(uri.get())) {
    std::unique_ptr<char, decltype(&g_free)> lower(g_ascii_strdown(host, -1), g_free);
    url.host = lower.get();
  }
  url.port = g_uri_get_port(uri.get());
  url.path = text_or_empty(g_uri_get_path(uri.get()));
  url.query = text_or_empty(g_uri_get_query(uri.get()));
  url.fragment = text_or_empty(g_uri_get_fragment(uri.get()));
  return url;
}

} // namespace desktop
