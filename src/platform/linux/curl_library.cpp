/*
 * Opens libcurl at run time and fills a table of function pointers through which requests call it.
 * curl_library runs load once and hands each caller the same outcome: a pointer to the one static
 * table, or an error text. Inside load the order matters: the library is opened, the symbols are
 * looked up, the global initialisation runs, and only then is the table given out.
 */
#include "platform/linux/curl_library.hpp"

#include <dlfcn.h>

namespace desktop::platform {

namespace {

// The soname of libcurl's ABI 4, the one the headers describe.
constexpr const char* soname = "libcurl.so.4";

template <class Function> bool bind(void* library, const char* name, Function& function) {
  function = reinterpret_cast<Function>(dlsym(library, name));
  return function != nullptr;
}

std::expected<const CurlLibrary*, std::string> load() {
  void* library = dlopen(soname, RTLD_NOW | RTLD_LOCAL);
  if (!library) return std::unexpected(std::string("cannot load ") + soname + ": " + dlerror());
  // Kept loaded for good: requests on other threads may still be using it.
  static CurlLibrary curl{};
  CURLcode (*global_init)(long) = nullptr;
  const bool bound = bind(library, "curl_global_init", global_init) && bind(library, "curl_easy_init", curl.easy_init) &&
                     bind(library, "curl_easy_setopt", curl.easy_setopt) &&
                     bind(library, "curl_easy_perform", curl.easy_perform) &&
                     bind(library, "curl_easy_getinfo", curl.easy_getinfo) &&
                     bind(library, "curl_easy_cleanup", curl.easy_cleanup) &&
                     bind(library, "curl_easy_strerror", curl.easy_strerror) &&
                     bind(library, "curl_slist_append", curl.slist_append) &&
                     bind(library, "curl_slist_free_all", curl.slist_free_all);
  if (!bound) return std::unexpected(std::string(soname) + " lacks a function the client needs");
  if (const CURLcode init = global_init(CURL_GLOBAL_DEFAULT); init != CURLE_OK)
    return std::unexpected(std::string(curl.easy_strerror(init)));
  return &curl;
}

} // namespace

std::expected<const CurlLibrary*, std::string> curl_library() {
  // The language initialises this static once even when threads race here. A failure is kept too,
  // so later calls return the same error without another attempt.
  static const auto loaded = load();
  return loaded;
}

} // namespace desktop::platform
