// The update check's HTTP client on Linux: one libcurl easy handle per request, nothing kept between
// requests. Apart from the settings below, everything is libcurl's default.
#include "platform/linux/http_curl.hpp"

#include "platform/linux/curl_library.hpp"

#include <algorithm>
#include <memory>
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
