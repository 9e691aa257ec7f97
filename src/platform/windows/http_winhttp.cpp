// The update check's HTTP client on Windows: WinHTTP, one session per request, nothing kept between
// requests. Apart from the settings below, everything is WinHTTP's default.
#include "desktop/http.hpp"

#include "platform/windows/win_text.hpp"
#include "platform/windows/windows_services.hpp"

#include <windows.h>
#include <winhttp.h>

#include <algorithm>
#include <array>
#include <chrono>
#include <cstdint>
#include <limits>
#include <memory>
#include <new>
#include <optional>

namespace desktop::platform {
namespace {

struct CloseInternetHandle {
  void operator()(HINTERNET handle) const { WinHttpCloseHandle(handle); }
};
using InternetHandle = std::unique_ptr<void, CloseInternetHandle>;

// WinHTTP's own error codes (12000 and up) are described by winhttp.dll, the rest by the system.
std::string error_text(DWORD code) {
  if (code >= WINHTTP_ERROR_BASE && code <= WINHTTP_ERROR_LAST) {
    wchar_t* buffer = nullptr;
    const DWORD length = FormatMessageW(FORMAT_MESSAGE_ALLOCATE_BUFFER | FORMAT_MESSAGE_FROM_HMODULE |
                                            FORMAT_MESSAGE_IGNORE_INSERTS,
                                        GetModuleHandleW(L"winhttp.dll"), code, 0,
                                        reinterpret_cast<wchar_t*>(&buffer), 0, nullptr);
    std::wstring text = length > 0 ? std::wstring(buffer, length) : std::wstring();
    LocalFree(buffer);
    while (!text.empty() && (text.back() == L'\n' || text.back() == L'\r' || text.back() == L' ')) text.pop_back();
    if (!text.empty()) return narrow(text);
    return "WinHTTP error " + std::to_string(code);
  }
  return system_error_text(code);
}

std::unexpected<std::string> last_error() { return std::unexpected(error_text(GetLastError())); }

// The request's time limit covers the whole exchange: every blocking step gets what is left of it.
class Deadline {
public:
  explicit Deadline(std::chrono::milliseconds limit) : m_end(std::chrono::steady_clock::now() + limit) {}
  // Milliseconds left, at least 1; nothing once the limit has passed.
  std::optional<int> left() const {
    const auto rest = std::chrono::duration_cast<std::chrono::milliseconds>(m_end - std::chrono::steady_clock::now());
    if (rest.count() <= 0) return std::nullopt;
    return static_cast<int>(std::min<std::int64_t>(rest.count(), std::numeric_limits<int>::max()));
  }

private:
  std::chrono::steady_clock::time_point m_end;
};

std::unexpected<std::string> timed_out() {
  return std::unexpected(error_text(ERROR_WINHTTP_TIMEOUT));
}

// The proxy the system gives every program, as the web view finds it: the user's proxy settings and
// automatic configuration (WPAD, a script). WINHTTP_ACCESS_TYPE_DEFAULT_PROXY would read only
// WinHTTP's own setting, which most users never set. Systems before Windows 8.1 do not know the
// automatic type and refuse it with ERROR_INVALID_PARAMETER: there the default goes on.
// No user agent: WinHTTP then sends no User-Agent header.
HINTERNET open_session() {
  if (HINTERNET session = WinHttpOpen(nullptr, WINHTTP_ACCESS_TYPE_AUTOMATIC_PROXY, WINHTTP_NO_PROXY_NAME,
                                      WINHTTP_NO_PROXY_BYPASS, 0))
    return session;
  if (GetLastError() != ERROR_INVALID_PARAMETER) return nullptr;
  return WinHttpOpen(nullptr, WINHTTP_ACCESS_TYPE_DEFAULT_PROXY, WINHTTP_NO_PROXY_NAME, WINHTTP_NO_PROXY_BYPASS, 0);
}

bool set_dword(HINTERNET handle, DWORD option, DWORD value) {
  return WinHttpSetOption(handle, option, &value, sizeof value) != FALSE;
}

// Keeps at most `cap` bytes; grown by hand so that the body never reserves more than the cap.
bool append_capped(std::string& body, std::size_t cap, const char* data, std::size_t length) noexcept {
  try {
    if (body.size() + length > body.capacity()) {
      std::string grown;
      grown.reserve(std::min(cap, std::max(body.capacity() * 2, body.size() + length)));
      grown.append(body);
      body.swap(grown);
    }
    body.append(data, length);
    return true;
  } catch (const std::bad_alloc&) {
    return false;
  }
}

// The exchanges one request may take: a proxy's sign-in and the schemes' own rounds.
constexpr int max_resends = 4;

} // namespace

std::uint32_t proxy_logon_scheme(std::uint32_t offered) {
  if (offered & WINHTTP_AUTH_SCHEME_NEGOTIATE) return WINHTTP_AUTH_SCHEME_NEGOTIATE;
  if (offered & WINHTTP_AUTH_SCHEME_NTLM) return WINHTTP_AUTH_SCHEME_NTLM;
  return 0;
}

std::expected<HttpResponse, std::string> http_get(const HttpRequest& request) {
  const Deadline deadline(request.timeout);

  const std::wstring url = widen(request.url);
  URL_COMPONENTS parts{};
  parts.dwStructSize = sizeof parts;
  parts.dwHostNameLength = static_cast<DWORD>(-1);
  parts.dwUrlPathLength = static_cast<DWORD>(-1);
  parts.dwExtraInfoLength = static_cast<DWORD>(-1);
  if (!WinHttpCrackUrl(url.c_str(), static_cast<DWORD>(url.size()), 0, &parts)) return last_error();
  if (parts.nScheme != INTERNET_SCHEME_HTTP && parts.nScheme != INTERNET_SCHEME_HTTPS)
    return std::unexpected(std::string("only http and https addresses can be requested"));
  const std::wstring host(parts.lpszHostName, parts.dwHostNameLength);
  std::wstring target(parts.lpszUrlPath, parts.dwUrlPathLength);
  target.append(parts.lpszExtraInfo, parts.dwExtraInfoLength);
  if (target.empty()) target = L"/";

  InternetHandle session(open_session());
  if (!session) return last_error();
  const auto limit = deadline.left();
  if (!limit) return timed_out();
  if (!WinHttpSetTimeouts(session.get(), *limit, *limit, *limit, *limit)) return last_error();

  InternetHandle connection(WinHttpConnect(session.get(), host.c_str(), parts.nPort, 0));
  if (!connection) return last_error();
  InternetHandle exchange(WinHttpOpenRequest(connection.get(), L"GET", target.c_str(), nullptr, WINHTTP_NO_REFERER,
                                             WINHTTP_DEFAULT_ACCEPT_TYPES,
                                             parts.nScheme == INTERNET_SCHEME_HTTPS ? WINHTTP_FLAG_SECURE : 0));
  if (!exchange) return last_error();
  if (!request.follow_redirects &&
      !set_dword(exchange.get(), WINHTTP_OPTION_REDIRECT_POLICY, WINHTTP_OPTION_REDIRECT_POLICY_NEVER))
    return last_error();

  // The receive timeouts above do not bound a server that accepts and never answers: this one does.
  const auto before_send = deadline.left();
  if (!before_send) return timed_out();
  if (!set_dword(exchange.get(), WINHTTP_OPTION_RECEIVE_RESPONSE_TIMEOUT, static_cast<DWORD>(*before_send)))
    return last_error();
  // A proxy that asks for the user's Windows sign-in (407) gets it, once: WinHTTP proves it with the
  // default credentials, which its automatic logon policy releases for this request. A server that
  // asks (401) gets nothing: its answer stands.
  DWORD status = 0;
  std::uint32_t proxy_scheme = 0;
  for (int resend = 0;; ++resend) {
    if (proxy_scheme != 0 &&
        !WinHttpSetCredentials(exchange.get(), WINHTTP_AUTH_TARGET_PROXY, proxy_scheme, nullptr, nullptr, nullptr))
      return last_error();
    if (!WinHttpSendRequest(exchange.get(), WINHTTP_NO_ADDITIONAL_HEADERS, 0, WINHTTP_NO_REQUEST_DATA, 0, 0, 0) ||
        !WinHttpReceiveResponse(exchange.get(), nullptr)) {
      // The schemes of several exchanges ask for the request again.
      if (GetLastError() == ERROR_WINHTTP_RESEND_REQUEST && resend < max_resends) continue;
      return last_error();
    }
    DWORD status_size = sizeof status;
    if (!WinHttpQueryHeaders(exchange.get(), WINHTTP_QUERY_STATUS_CODE | WINHTTP_QUERY_FLAG_NUMBER,
                             WINHTTP_HEADER_NAME_BY_INDEX, &status, &status_size, WINHTTP_NO_HEADER_INDEX))
      return last_error();
    if (status != HTTP_STATUS_PROXY_AUTH_REQ || proxy_scheme != 0 || resend >= max_resends) break;
    DWORD offered = 0, first = 0, asking = 0;
    if (!WinHttpQueryAuthSchemes(exchange.get(), &offered, &first, &asking) || asking != WINHTTP_AUTH_TARGET_PROXY)
      break;
    proxy_scheme = proxy_logon_scheme(offered);
    if (proxy_scheme == 0) break;
    if (!set_dword(exchange.get(), WINHTTP_OPTION_AUTOLOGON_POLICY, WINHTTP_AUTOLOGON_SECURITY_LEVEL_LOW))
      return last_error();
  }

  HttpResponse response{.status = static_cast<long>(status)};
  std::array<char, 64 * 1024> buffer{};
  while (true) {
    const auto left = deadline.left();
    if (!left) return timed_out();
    if (!set_dword(exchange.get(), WINHTTP_OPTION_RECEIVE_TIMEOUT, static_cast<DWORD>(*left))) return last_error();
    // Once the cap is reached, one byte more tells whether the server had more to send.
    const std::size_t room = request.max_body_bytes - response.body.size();
    const DWORD wanted = static_cast<DWORD>(room == 0 ? 1 : std::min(room, buffer.size()));
    DWORD got = 0;
    if (!WinHttpReadData(exchange.get(), buffer.data(), wanted, &got)) return last_error();
    if (got == 0) break;
    if (room == 0) {
      response.truncated = true;
      break;
    }
    if (!append_capped(response.body, request.max_body_bytes, buffer.data(), got))
      return std::unexpected(system_error_text(ERROR_NOT_ENOUGH_MEMORY));
  }
  return response;
}

} // namespace desktop::platform
