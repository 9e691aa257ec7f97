// The update check's HTTP client on Linux: one libcurl easy handle per request, nothing kept between
// requests. Apart from the settings below, everything is libcurl's default. The proxy is the one
// the web view's own requests take: GIO's proxy resolver, which reads the desktop's settings.
#include "platform/linux/http_curl.hpp"

#include "platform/linux/curl_library.hpp"

#include <gio/gio.h>

#include <algorithm>
#include <array>
#include <memory>
#include <optional>
#include <string_view>
#include <new>
#include <utility>

namespace desktop::platform {
namespace {

struct EasyCleanup {
  const CurlLibrary* curl;
  void operator()(CURL* easy) const { curl->easy_cleanup(easy); }
};
using EasyHandle = std::unique_ptr<CURL, EasyCleanup>;

struct ListCleanup {
  const CurlLibrary* curl;
  void operator()(curl_slist* list) const { curl->slist_free_all(list); }
};
using StringList = std::unique_ptr<curl_slist, ListCleanup>;

struct BodySink {
  std::size_t cap = 0;
  std::string body{};
  bool truncated = false;
  bool out_of_memory = false;
};

// Keeps at most `cap` bytes; a short count makes libcurl end the transfer, so a longer body costs
// no more memory or time than the cap.
std::size_t write_body(char* data, std::size_t size, std::size_t count, void* user) noexcept {
  auto& sink = *static_cast<BodySink*>(user);
  const std::size_t length = size * count;
  const std::size_t taken = std::min(length, sink.cap - sink.body.size());
  try {
    if (sink.body.size() + taken > sink.body.capacity()) {
      // Grown by hand: reserve() on the string itself may double past the cap.
      std::string grown;
      grown.reserve(std::min(sink.cap, std::max(sink.body.capacity() * 2, sink.body.size() + taken)));
      grown.append(sink.body);
      sink.body.swap(grown);
    }
    sink.body.append(data, taken);
  } catch (const std::bad_alloc&) {
    sink.out_of_memory = true;
    return 0;
  }
  if (taken < length) {
    sink.truncated = true;
  }
  return taken;
}

// The proxy for `url` as GIO finds it for the web view (the desktop's proxy settings, or the
// environment's where the desktop has none): "" for a direct connection, a proxy URL libcurl
// understands, or nothing when GIO cannot say, and libcurl's own defaults then stand.
std::optional<std::string> desktop_proxy(const std::string& url) {
  GError* error = nullptr;
  gchar** proxies = g_proxy_resolver_lookup(g_proxy_resolver_get_default(), url.c_str(), nullptr, &error);
  if (error) g_error_free(error);
  if (!proxies) return std::nullopt;
  constexpr std::array<std::string_view, 6> understood{"http://", "https://", "socks4://", "socks4a://", "socks5://",
                                                       "socks5h://"};
  std::optional<std::string> chosen;
  // In GIO's order of preference, the first one libcurl can use.
  for (gchar** proxy = proxies; *proxy && !chosen; ++proxy) {
    const std::string_view candidate(*proxy);
    if (candidate == "direct://") chosen = std::string();
    else if (std::ranges::any_of(understood, [&](std::string_view scheme) { return candidate.starts_with(scheme); }))
      chosen = std::string(candidate);
  }
  g_strfreev(proxies);
  return chosen;
}

} // namespace

std::expected<HttpResponse, std::string> http_get(const HttpRequest& request) { return http_get_routed(request, {}); }

std::expected<HttpResponse, std::string> http_get_routed(const HttpRequest& request, const CurlRoute& route) {
  const auto library = curl_library();
  if (!library) {
    return std::unexpected(library.error());
  }
  const CurlLibrary* curl = *library;
  EasyHandle easy{curl->easy_init(), EasyCleanup{curl}};
  if (!easy) {
    return std::unexpected(std::string("cannot create an HTTP client"));
  }
  StringList resolve{nullptr, ListCleanup{curl}};
  for (const std::string& entry : route.resolve) {
    curl_slist* head = curl->slist_append(resolve.get(), entry.c_str());
    if (head == nullptr) {
      return std::unexpected(std::string(curl->easy_strerror(CURLE_OUT_OF_MEMORY)));
    }
    static_cast<void>(resolve.release());
    resolve.reset(head);
  }

  BodySink sink{.cap = request.max_body_bytes};
  char error_text[CURL_ERROR_SIZE] = {};
  CURLcode setup = CURLE_OK;
  const auto set = [&](CURLoption option, auto value) {
    if (setup == CURLE_OK) {
      setup = curl->easy_setopt(easy.get(), option, value);
    }
  };
  set(CURLOPT_ERRORBUFFER, static_cast<char*>(error_text));
  set(CURLOPT_URL, request.url.c_str());
  set(CURLOPT_HTTPGET, 1L);
  set(CURLOPT_FOLLOWLOCATION, request.follow_redirects ? 1L : 0L);
  set(CURLOPT_TIMEOUT_MS, static_cast<long>(request.timeout.count()));
  // The request runs on a worker thread: no signals for time limits, and no process-wide change of
  // the SIGPIPE disposition behind the other threads' backs.
  set(CURLOPT_NOSIGNAL, 1L);
  set(CURLOPT_WRITEFUNCTION, &write_body);
  set(CURLOPT_WRITEDATA, static_cast<void*>(&sink));
  if (!route.ca_file.empty()) {
    set(CURLOPT_CAINFO, route.ca_file.c_str());
  }
  if (resolve) {
    set(CURLOPT_RESOLVE, resolve.get());
  }
  const auto proxy = desktop_proxy(request.url);
  if (proxy) {
    // "" turns every proxy off, the environment's included, as for the web view.
    set(CURLOPT_PROXY, proxy->c_str());
  }
  if (setup != CURLE_OK) {
    return std::unexpected(std::string(curl->easy_strerror(setup)));
  }

  const CURLcode result = curl->easy_perform(easy.get());
  if (sink.out_of_memory) {
    return std::unexpected(std::string(curl->easy_strerror(CURLE_OUT_OF_MEMORY)));
  }
  if (result != CURLE_OK && !(result == CURLE_WRITE_ERROR && sink.truncated)) {
    return std::unexpected(std::string(error_text[0] != '\0' ? error_text : curl->easy_strerror(result)));
  }
  long status = 0;
  if (const CURLcode info = curl->easy_getinfo(easy.get(), CURLINFO_RESPONSE_CODE, &status); info != CURLE_OK) {
    return std::unexpected(std::string(curl->easy_strerror(info)));
  }
  return HttpResponse{.status = status, .body = std::move(sink.body), .truncated = sink.truncated};
}

} // namespace desktop::platform
