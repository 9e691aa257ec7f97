// The client's extension of its web processes: refuses a top-level request that leaves the web
// application before the request is made, in the web process itself.
//
// WebKit asks the client's window about a navigation without saying which frame it is for, so the
// window lets a frame's own navigations (a user's link or form inside an embed) through and this
// extension sees every request just before it is sent. A request of the top-level document (its
// Sec-Fetch-Dest is "document"; a plain-HTTP request carries no Sec-Fetch headers, and then the
// page's address, which WebKit sets to the top-level navigation's own before its request, tells)
// to an address off the allowed origin is not sent: its address becomes a local address that
// carries the refused one, which the window refuses at its response, leaving the page where it is,
// and hands to its rule (the browser). Frames' requests, subresources and redirects are left alone:
// the window decides a top-level redirect before it is followed.
//
// The rule comes from the client when the web process starts: the allowed origin and the local
// address prefix, as the tuple (ss). Without it the extension does nothing.
#include <webkit2/webkit-web-extension.h>

#include <cstring>

namespace {

constexpr const char* permit_message = "quorvale-permit-top-level";
constexpr const char* permit_key = "quorvale-permitted-top-level";

struct Rule {
  char* allowed_origin = nullptr; // "https://host" or "https://host:port"
  char* refused_prefix = nullptr; // the refused address, escaped, is appended
};

Rule rule;

// The origin of a web address with no user information, as "scheme://host[:port]" with the
// scheme's own port left out; null for anything else.
char* web_origin(const char* uri) {
  GUri* parsed = g_uri_parse(uri, G_URI_FLAGS_NONE, nullptr);
  if (!parsed) return nullptr;
  char* origin = nullptr;
  const char* scheme = g_uri_get_scheme(parsed);
  const char* host = g_uri_get_host(parsed);
  const bool web = g_strcmp0(scheme, "http") == 0 || g_strcmp0(scheme, "https") == 0;
  if (web && host && *host && !g_uri_get_userinfo(parsed)) {
    const int port = g_uri_get_port(parsed);
    const int own_port = g_strcmp0(scheme, "https") == 0 ? 443 : 80;
    char* lower = g_ascii_strdown(host, -1);
    origin = port == -1 || port == own_port ? g_strdup_printf("%s://%s", scheme, lower)
                                            : g_strdup_printf("%s://%s:%d", scheme, lower, port);
    g_free(lower);
  }
  g_uri_unref(parsed);
  return origin;
}

bool is_web_address(const char* uri) {
  const char* scheme = g_uri_peek_scheme(uri);
  return g_strcmp0(scheme, "http") == 0 || g_strcmp0(scheme, "https") == 0;
}

bool allowed(const char* uri) {
  char* origin = web_origin(uri);
  const bool same = origin && std::strcmp(origin, rule.allowed_origin) == 0;
  g_free(origin);
  return same;
}

bool is_top_level_document(WebKitWebPage* page, WebKitURIRequest* request, const char* uri) {
  SoupMessageHeaders* headers = webkit_uri_request_get_http_headers(request);
  const char* destination = headers ? soup_message_headers_get_one(headers, "Sec-Fetch-Dest") : nullptr;
  if (destination) return std::strcmp(destination, "document") == 0;
  return g_strcmp0(uri, webkit_web_page_get_uri(page)) == 0;
}

gboolean on_send_request(WebKitWebPage* page, WebKitURIRequest* request, WebKitURIResponse* redirected, gpointer) {
  const char* uri = webkit_uri_request_get_uri(request);
  if (redirected || !uri || !is_web_address(uri) || !is_top_level_document(page, request, uri) || allowed(uri))
    return FALSE;
  // The window's own load of an address its rule allows after all.
  const char* permitted = static_cast<const char*>(g_object_get_data(G_OBJECT(page), permit_key));
  if (permitted && std::strcmp(permitted, uri) == 0) {
    g_object_set_data(G_OBJECT(page), permit_key, nullptr);
    return FALSE;
  }
  char* escaped = g_uri_escape_string(uri, nullptr, FALSE);
  char* replaced = g_strconcat(rule.refused_prefix, escaped, nullptr);
  webkit_uri_request_set_uri(request, replaced);
  g_free(replaced);
  g_free(escaped);
  return FALSE;
}

// The client's window permits its next top-level request to one address, and hears when that holds.
gboolean on_message(WebKitWebPage* page, WebKitUserMessage* message, gpointer) {
  if (g_strcmp0(webkit_user_message_get_name(message), permit_message) != 0) return FALSE;
  GVariant* parameters = webkit_user_message_get_parameters(message);
  if (!parameters || !g_variant_is_of_type(parameters, G_VARIANT_TYPE_STRING)) return FALSE;
  g_object_set_data_full(G_OBJECT(page), permit_key, g_variant_dup_string(parameters, nullptr), g_free);
  webkit_user_message_send_reply(message, webkit_user_message_new(permit_message, nullptr));
  return TRUE;
}

void on_page_created(WebKitWebExtension*, WebKitWebPage* page, gpointer) {
  g_signal_connect(page, "send-request", G_CALLBACK(on_send_request), nullptr);
  g_signal_connect(page, "user-message-received", G_CALLBACK(on_message), nullptr);
}

} // namespace

extern "C" G_MODULE_EXPORT void webkit_web_extension_initialize_with_user_data(WebKitWebExtension* extension,
                                                                                const GVariant* data) {
  auto* given = const_cast<GVariant*>(data);
  if (!given || !g_variant_is_of_type(given, G_VARIANT_TYPE("(ss)"))) return;
  g_variant_get(given, "(ss)", &rule.allowed_origin, &rule.refused_prefix);
  if (!*rule.allowed_origin || !*rule.refused_prefix) return;
  g_signal_connect(extension, "page-created", G_CALLBACK(on_page_created), nullptr);
}
