// The one barrier between C callbacks (GLib, WebKit, COM) and the shell's C++: an exception that
// reaches a C frame ends the process inside the web engine, so every callback runs its body here.
// A failure becomes one line on standard error and the callback's safe answer (a refused
// navigation, an unanswered call, a cancelled download).
#pragma once

#include <cstdio>
#include <exception>
#include <type_traits>
#include <utility>

namespace desktop {

// Writes "Quorvale desktop: <where> failed: <what>" as one line; never throws.
inline void report_callback_failure(const char* where, const char* what) noexcept {
  std::fprintf(stderr, "Quorvale desktop: %s failed: %s\n", where, what);
  std::fflush(stderr);
}

// Runs `body` and returns its result, or `fallback` when it throws.
template <class Body, class Result = std::invoke_result_t<Body&>>
  requires(!std::is_void_v<Result>)
Result guarded(const char* where, std::type_identity_t<Result> fallback, Body&& body) noexcept {
  try {
    return body();
  } catch (const std::exception& error) {
    report_callback_failure(where, error.what());
  } catch (...) {
    report_callback_failure(where, "unknown exception");
  }
  return fallback;
}

// Runs `body`; returns false when it threw (after reporting it).
template <class Body>
  requires std::is_void_v<std::invoke_result_t<Body&>>
bool guarded(const char* where, Body&& body) noexcept {
  return guarded(where, false, [&] {
    body();
    return true;
  });
}

} // namespace desktop
