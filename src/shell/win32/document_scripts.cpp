#include "shell/win32/document_scripts.hpp"

#include "shell/win32/page_scheme.hpp"

namespace desktop::win32 {

namespace {

// `window.top` and `location` cannot be redefined by a page, and these scripts run before any of
// the page's own. A block keeps the wrapped scripts' own declarations apart from the guard.
std::string guarded(std::string_view condition, std::string_view script) {
  return "if (" + std::string(condition) + ") {\n" + std::string(script) + "\n}\n";
}

} // namespace

std::string top_level_only(std::string_view script) { return guarded("window.top === window", script); }

std::string bridge_document_script(std::string_view bridge_with_key, std::string_view relay) {
  // The origin in its https form, as the local windows load it; the http form is served too but
  // is never navigated to.
  std::string origin = local_page_address("");
  origin.pop_back();
  return guarded("window.top === window && location.origin === '" + origin + "'",
                 std::string(bridge_with_key) + "\n" + std::string(relay));
}

} // namespace desktop::win32
