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

// The web view passes a stray "%" (as in "?q=100%" or "%zz") through unchanged and reads it as a
// percent sign; GUri refuses the whole address. Writing each stray one as "%25" lets GUri read
// it the same way, while everything else, the host and the user name above all, is still parsed
// strictly (GUri's relaxed mode would also read "a.example;b.example" as the host "a.example").
std::string escape_stray_percent_signs(std::string_view text) {
  std::string escaped;
  escaped.reserve(text.size());
  for (std::size_t i = 0; i < text.size(); ++i) {
    escaped += text[i];
    const bool valid = i + 2 < text.size() && g_ascii_isxdigit(text[i + 1]) && g_ascii_isxdigit(text[i + 2]);
    if (text[i] == '%' && !valid) escaped += "25";
  }
  return escaped;
}

} // namespace

std::optional<Url> parse_url(std::string_view text) {
  const std::string owned(text);
  // Path, query and fragment stay as written (a stray "%" reads "%25"); host and user information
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
