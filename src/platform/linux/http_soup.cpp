// The update check's HTTP client on Linux: libsoup, the HTTP stack the web view already carries, so
// that the check maps no library of its own into the client. One session per request, nothing kept
// between requests; apart from the settings below, everything is libsoup's default.
#include "platform/linux/http_soup.hpp"

#include <libsoup/soup.h>

#include <algorithm>
#include <array>
#include <chrono>
#include <condition_variable>
#include <memory>
#include <mutex>
#include <new>
#include <optional>
#include <string>
#include <string_view>
#include <system_error>
#include <thread>
#include <utility>
#include <vector>

namespace desktop::platform {
namespace {

struct Unref {
  void operator()(gpointer object) const { g_object_unref(object); }
};
template <class T> using Owned = std::unique_ptr<T, Unref>;

struct ErrorFree {
  void operator()(GError* error) const { g_error_free(error); }
};
using Error = std::unique_ptr<GError, ErrorFree>;

// Cancels the exchange when its time is up: the limit covers the connection, the answer and the
// whole body, which libsoup's own timeouts (per read and write) do not.
class Deadline {
public:
  Deadline(GCancellable* cancellable, std::chrono::milliseconds limit)
      : m_watch([this, cancellable, limit] {
          std::unique_lock lock(m_mutex);
          if (!m_done.wait_for(lock, limit, [this] { return m_finished; })) {
            m_expired = true;
            g_cancellable_cancel(cancellable);
          }
        }) {}
  ~Deadline() {
    {
      const std::lock_guard lock(m_mutex);
      m_finished = true;
    }
    m_done.notify_one();
    m_watch.join();
  }
  Deadline(const Deadline&) = delete;
  Deadline& operator=(const Deadline&) = delete;

  bool expired() {
    const std::lock_guard lock(m_mutex);
    return m_expired;
  }

private:
  std::mutex m_mutex;
  std::condition_variable m_done;
  bool m_finished = false;
  bool m_expired = false;
  std::thread m_watch; // last: it uses the members above
};

std::string failure(Deadline& deadline, const HttpRequest& request, const Error& error) {
  if (deadline.expired())
    return "the request took longer than " + std::to_string(request.timeout.count()) + " ms";
  return error ? error->message : "the request failed";
}

// The session with the route's address and CA bundle, or why it cannot be made. Both are
// construction-only properties; left unset, libsoup resolves the host and trusts the system's store.
std::expected<Owned<SoupSession>, std::string> make_session(const HttpRoute& route, GUri* uri) {
  std::vector<const char*> names;
  std::vector<GValue> values;
  values.reserve(2);
  Owned<GTlsDatabase> database;
  if (!route.ca_file.empty()) {
    GError* raw = nullptr;
    database.reset(g_tls_file_database_new(route.ca_file.c_str(), &raw));
    const Error error(raw);
    if (!database) return std::unexpected(std::string(error ? error->message : "cannot read the CA bundle"));
    names.push_back("tls-database");
    g_value_init(&values.emplace_back(), G_TYPE_TLS_DATABASE);
    g_value_set_object(&values.back(), database.get());
  }
  Owned<GSocketConnectable> address;
  if (!route.address.empty()) {
    const int port = g_uri_get_port(uri);
    address.reset(g_network_address_new(route.address.c_str(), static_cast<guint16>(port > 0 ? port : 443)));
    names.push_back("remote-connectable");
    g_value_init(&values.emplace_back(), G_TYPE_SOCKET_CONNECTABLE);
    g_value_set_object(&values.back(), address.get());
  }
  Owned<SoupSession> session(SOUP_SESSION(g_object_new_with_properties(
      SOUP_TYPE_SESSION, static_cast<guint>(names.size()), names.data(), values.data())));
  for (auto& value : values) g_value_unset(&value);
  return session;
}

// Appends `data` to `body`, growing it by hand: the string's own growth may double past the cap.
void append_within(std::string& body, std::string_view data, std::size_t cap) {
  if (body.size() + data.size() > body.capacity()) {
    std::string grown;
    grown.reserve(std::min(cap, std::max(body.capacity() * 2, body.size() + data.size())));
    grown.append(body);
    body.swap(grown);
  }
  body.append(data);
}

} // namespace

std::expected<HttpResponse, std::string> http_get(const HttpRequest& request) { return http_get_routed(request, {}); }

std::expected<HttpResponse, std::string> http_get_routed(const HttpRequest& request, const HttpRoute& route) {
  Owned<SoupMessage> message(soup_message_new(SOUP_METHOD_GET, request.url.c_str()));
  if (!message) return std::unexpected("not an HTTP address: " + request.url);
  if (!request.follow_redirects) soup_message_add_flags(message.get(), SOUP_MESSAGE_NO_REDIRECT);
  auto session = make_session(route, soup_message_get_uri(message.get()));
  if (!session) return std::unexpected(session.error());

  Owned<GCancellable> cancellable(g_cancellable_new());
  std::optional<Deadline> deadline;
  try {
    deadline.emplace(cancellable.get(), request.timeout);
  } catch (const std::system_error& error) {
    return std::unexpected(std::string("cannot time the request: ") + error.what());
  }

  GError* raw = nullptr;
  Owned<GInputStream> body(soup_session_send(session->get(), message.get(), cancellable.get(), &raw));
  Error error(raw);
  if (!body) return std::unexpected(failure(*deadline, request, error));

  HttpResponse response{.status = static_cast<long>(soup_message_get_status(message.get()))};
  std::array<char, 16 * 1024> buffer{};
  try {
    while (true) {
      const gssize read = g_input_stream_read(body.get(), buffer.data(), buffer.size(), cancellable.get(), &raw);
      error.reset(raw);
      if (read < 0) return std::unexpected(failure(*deadline, request, error));
      if (read == 0) break;
      const auto length = static_cast<std::size_t>(read);
      const std::size_t taken = std::min(length, request.max_body_bytes - response.body.size());
      append_within(response.body, std::string_view(buffer.data(), taken), request.max_body_bytes);
      // A longer body costs no more memory or time than the cap: the transfer ends here.
      if (taken < length) {
        response.truncated = true;
        break;
      }
    }
  } catch (const std::bad_alloc&) {
    return std::unexpected(std::string("out of memory"));
  }
  return response;
}

} // namespace desktop::platform
