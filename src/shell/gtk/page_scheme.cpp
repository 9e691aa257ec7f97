// The local origin: the packed pages served through the client's own URI scheme.
#include "shell/gtk/page_scheme.hpp"

#include "desktop/url.hpp"
#include "quorvale/build_config.hpp"
#include "shell/callback_barrier.hpp"

#include <libsoup/soup.h>

namespace desktop::gtk {

namespace {

void refuse(WebKitURISchemeRequest* request, const std::string& message) {
  GError* error = g_error_new_literal(G_IO_ERROR, G_IO_ERROR_NOT_FOUND, message.c_str());
  webkit_uri_scheme_request_finish_error(request, error);
  g_error_free(error);
}

void answer(WebKitURISchemeRequest* request, GtkShell& shell) {
  const char* uri = webkit_uri_scheme_request_get_uri(request);
  const auto url = parse_url(uri ? uri : "");
  // One origin only: the local host name, no port, no user information.
  if (!url || !is_local_origin_url(*url)) return refuse(request, "asset not found: " + std::string(uri ? uri : ""));

  // Where the web process sends a top-level request it refused (navigation.hpp): the
  // window refuses the answer at its response, before its empty body.
  if (url->path == "/refused-navigation") {
    auto stream = GObjectPtr<GInputStream>::adopt(g_memory_input_stream_new());
    auto response = GObjectPtr<WebKitURISchemeResponse>::adopt(webkit_uri_scheme_response_new(stream.get(), 0));
    webkit_uri_scheme_response_set_content_type(response.get(), "text/plain");
    webkit_uri_scheme_request_finish_with_response(request, response.get());
    return;
  }
  auto page = serve_packed_page(shell.setup().context.packed_pages, url->path, shell.content_security_policy());
  if (!page) {
    g_debug("packed page %s refused", url->path.c_str());
    return refuse(request, page.error());
  }
  g_debug("packed page %s served as %s", url->path.c_str(), page->key.c_str());

  const gsize size = page->body.size();
  auto* owned = new std::string(std::move(page->body));
  GBytes* bytes = g_bytes_new_with_free_func(owned->data(), owned->size(),
                                             [](gpointer body) { delete static_cast<std::string*>(body); }, owned);
  auto stream = GObjectPtr<GInputStream>::adopt(g_memory_input_stream_new_from_bytes(bytes));
  g_bytes_unref(bytes);

  auto response = GObjectPtr<WebKitURISchemeResponse>::adopt(webkit_uri_scheme_response_new(stream.get(), size));
  webkit_uri_scheme_response_set_status(response.get(), 200, nullptr);
  webkit_uri_scheme_response_set_content_type(response.get(), page->content_type.c_str());
  SoupMessageHeaders* headers = soup_message_headers_new(SOUP_MESSAGE_HEADERS_RESPONSE);
  soup_message_headers_append(headers, "Content-Type", page->content_type.c_str());
  for (const auto& [name, value] : page->headers) soup_message_headers_append(headers, name.c_str(), value.c_str());
  webkit_uri_scheme_response_set_http_headers(response.get(), headers); // takes the headers
  webkit_uri_scheme_request_finish_with_response(request, response.get());
}

void serve(WebKitURISchemeRequest* request, gpointer data) {
  // Every request is finished exactly once: the answer's last step finishes it and cannot throw.
  if (!guarded("local page request", [&] { answer(request, *static_cast<GtkShell*>(data)); }))
    refuse(request, "asset not available");
}

} // namespace

void register_page_scheme(WebKitWebContext* context, GtkShell& shell) {
  webkit_web_context_register_uri_scheme(context, std::string(build::local_scheme).c_str(), serve, &shell, nullptr);
}

} // namespace desktop::gtk
