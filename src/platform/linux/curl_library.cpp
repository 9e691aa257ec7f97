#include "platform/linux/curl_library.hpp"

#include <dlfcn.h>
#include <malloc.h>

#include <mutex>
#include <utility>

namespace desktop::platform {

namespace {

// The soname of libcurl's ABI 4, the one the headers describe.
constexpr const char* soname = "libcurl.so.4";

template <class Function> bool bind(void* library, const char* name, Function& function) {
  function = reinterpret_cast<Function>(dlsym(library, name));
  return function != nullptr;
}

struct Loaded {
  std::mutex mutex;
  void* handle = nullptr;
  void (*global_cleanup)() = nullptr;
  CurlLibrary curl{};
  int holds = 0;
};

Loaded& loaded() {
  static Loaded instance;
  return instance;
}

// With the lock held.
std::expected<void, std::string> load(Loaded& state) {
  void* library = dlopen(soname, RTLD_NOW | RTLD_LOCAL);
  if (!library) return std::unexpected(std::string("cannot load ") + soname + ": " + dlerror());
  CurlLibrary& curl = state.curl;
  CURLcode (*global_init)(long) = nullptr;
  const bool bound = bind(library, "curl_global_init", global_init) &&
                     bind(library, "curl_global_cleanup", state.global_cleanup) &&
                     bind(library, "curl_easy_init", curl.easy_init) &&
                     bind(library, "curl_easy_setopt", curl.easy_setopt) &&
                     bind(library, "curl_easy_perform", curl.easy_perform) &&
                     bind(library, "curl_easy_getinfo", curl.easy_getinfo) &&
                     bind(library, "curl_easy_cleanup", curl.easy_cleanup) &&
                     bind(library, "curl_easy_strerror", curl.easy_strerror) &&
                     bind(library, "curl_slist_append", curl.slist_append) &&
                     bind(library, "curl_slist_free_all", curl.slist_free_all);
  if (!bound) {
    dlclose(library);
    return std::unexpected(std::string(soname) + " lacks a function the client needs");
  }
  if (const CURLcode init = global_init(CURL_GLOBAL_DEFAULT); init != CURLE_OK) {
    std::string reason = curl.easy_strerror(init);
    dlclose(library);
    return std::unexpected(std::move(reason));
  }
  state.handle = library;
  return {};
}

// With the lock held, after the last hold.
void unload(Loaded& state) {
  state.global_cleanup();
  dlclose(std::exchange(state.handle, nullptr));
  // What the request's TLS and HTTP state took from the heap (its thread's arena included) goes
  // back to the system rather than staying mapped for the rest of the run.
  malloc_trim(0);
}

} // namespace

CurlHold::CurlHold(CurlHold&& other) noexcept : m_library(std::exchange(other.m_library, nullptr)) {}

CurlHold::~CurlHold() {
  if (!m_library) return;
  Loaded& state = loaded();
  const std::lock_guard lock(state.mutex);
  if (--state.holds == 0) unload(state);
}

std::expected<CurlHold, std::string> curl_library() {
  Loaded& state = loaded();
  const std::lock_guard lock(state.mutex);
  if (state.holds == 0)
    if (auto ready = load(state); !ready) return std::unexpected(ready.error());
  ++state.holds;
  return CurlHold(&state.curl);
}

} // namespace desktop::platform
