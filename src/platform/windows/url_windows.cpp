// URL parsing with the Windows URI API (CreateUri and IUri).
#include "desktop/url.hpp"

#include "platform/windows/win_text.hpp"

#include <windows.h>
#include <urlmon.h>

#include <algorithm>
#include <memory>

namespace desktop {

namespace {

using platform::narrow;
using platform::widen;

struct Release {
  void operator()(IUri* uri) const { uri->Release(); }
};

struct FreeString {
  void operator()(BSTR text) const { SysFreeString(text); }
};
using OwnedBstr = std::unique_ptr<OLECHAR, FreeString>;

std::string read(IUri& uri, HRESULT (STDMETHODCALLTYPE IUri::*getter)(BSTR*)) {
  BSTR raw = nullptr;
  if (FAILED((uri.*getter)(&raw))) return {};
  OwnedBstr text(raw);
  return narrow(std::wstring_view(text.get(), SysStringLen(text.get())));
}

std::string lower_ascii(std::string text) {
  std::ranges::transform(text, text.begin(), [](char c) { return c >= 'A' && c <= 'Z' ? char(c - 'A' + 'a') : c; });
  return text;
}

std::string without_first(std::string text, char mark) {
  if (!text.empty() && text.front() == mark) text.erase(0, 1);
  return text;
}

} // namespace

std::optional<Url> parse_url(std::string_view text) {
  // Path, query and fragment stay as written; the host is read canonically (decoded, lower case),
  // so that "%2e" in a host name cannot hide the real host from the origin checks.
  IUri* created = nullptr;
  const DWORD flags = Uri_CREATE_NO_DECODE_EXTRA_INFO;
  if (FAILED(CreateUri(widen(escape_stray_percent_signs(text)).c_str(), flags, 0, &created))) return std::nullopt;
  std::unique_ptr<IUri, Release> uri(created);
  DWORD properties = 0;
  if (FAILED(uri->GetProperties(&properties)) || !(properties & Uri_HAS_SCHEME_NAME)) return std::nullopt;

  Url url;
  url.text = std::string(text);
  url.scheme = lower_ascii(read(*uri, &IUri::GetSchemeName));
  url.user = read(*uri, &IUri::GetUserName);
  // The user information as written tells an empty password ("user:@host") from none ("user@host").
  if (read(*uri, &IUri::GetUserInfo).find(':') != std::string::npos) url.password = read(*uri, &IUri::GetPassword);
  url.host = lower_ascii(read(*uri, &IUri::GetHost));
  DWORD host_type = Uri_HOST_UNKNOWN;
  if (FAILED(uri->GetHostType(&host_type))) return std::nullopt;
  if (host_type == Uri_HOST_IPV6 && url.host.size() >= 2 && url.host.front() == '[' && url.host.back() == ']')
    url.host = url.host.substr(1, url.host.size() - 2);
  // An unclosed IPv6 literal ("https://[::1/") comes back from Wine's parser as a host name with a
  // bracket in it; no host name has one.
  if (url.host.find_first_of("[]") != std::string::npos) return std::nullopt;
  // IUri reports the scheme's default port when none is written, and its canonical authority leaves
  // a written default port out: only another port is kept, as on the web, where both are one origin.
  DWORD port = 0;
  if ((properties & Uri_HAS_PORT) && SUCCEEDED(uri->GetPort(&port))) {
    std::string written = ":";
    written += std::to_string(port);
    if (read(*uri, &IUri::GetAuthority).ends_with(written)) url.port = static_cast<int>(port);
  }
  url.path = read(*uri, &IUri::GetPath);
  url.query = without_first(read(*uri, &IUri::GetQuery), '?');
  url.fragment = without_first(read(*uri, &IUri::GetFragment), '#');
  return url;
}

} // namespace desktop
