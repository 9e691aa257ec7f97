// libcurl, loaded when the first request is made rather than with the executable: only the update
// check uses it, and mapping it (with OpenSSL, LDAP, SSH and the rest it brings) into every start
// costs start-up time and memory before any window is up.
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

// The library with curl_global_init done, loaded on the first call and kept for the process's life;
// or why it cannot be used. Safe from any thread.
std::expected<const CurlLibrary*, std::string> curl_library();

} // namespace desktop::platform
