// libcurl, loaded when a request is made rather than with the executable: only the update check
// uses it, once per run, and mapping it (with OpenSSL, LDAP, SSH and the rest it brings) into
// every start costs start-up time and memory before any window is up. It is let go again when the
// last request ends, so that the rest of the run does not carry it either.
#pragma once

#include <curl/curl.h>

#include <expected>
#include <string>

namespace desktop::platform {

struct CurlLibrary {
  CURL* (*easy_init)();
  CURLcode (*easy_setopt)(CURL*, CURLoption, ...);
  CURLcode (*easy_perform)(CURL*);
  CURLcode (*easy_getinfo)(CURL*, CURLINFO, ...);
  void (*easy_cleanup)(CURL*);
  const char* (*easy_strerror)(CURLcode);
  curl_slist* (*slist_append)(curl_slist*, const char*);
  void (*slist_free_all)(curl_slist*);
};

// A hold on the loaded library, with curl_global_init done. The first hold loads it; when the last
// one ends, curl_global_cleanup runs and the library is unloaded. Everything obtained through it
// (handles, lists) must be gone before the hold ends. Safe from any thread.
class CurlHold {
public:
  CurlHold(const CurlHold&) = delete;
  CurlHold& operator=(const CurlHold&) = delete;
  CurlHold(CurlHold&& other) noexcept;
  CurlHold& operator=(CurlHold&&) = delete;
  ~CurlHold();

  const CurlLibrary* operator->() const { return m_library; }
  const CurlLibrary* get() const { return m_library; }

private:
  friend std::expected<CurlHold, std::string> curl_library();
  explicit CurlHold(const CurlLibrary* library) : m_library(library) {}
  const CurlLibrary* m_library;
};

// A hold on the library, or why it cannot be used.
std::expected<CurlHold, std::string> curl_library();

} // namespace desktop::platform
