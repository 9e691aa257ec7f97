/*
 * Navigation checks that refuse an address that does not parse before looking at its origin or
 * path.
 */
#include "desktop/local_windows.hpp"

#include "desktop/url.hpp"

#include <string>

namespace desktop {

bool stays_on_local_origin(const Navigation& navigation) {
  const auto url = parse_url(navigation.url);
  return url && is_local_origin_url(*url);
}

std::function<bool(const Navigation&)> stays_on_local_page(std::string_view path) {
  // Copies `path`, since the closure can outlive the text the caller's view points to.
  return [path = std::string(path)](const Navigation& navigation) {
    const auto url = parse_url(navigation.url);
    return url && is_local_origin_url(*url) && url->path == path;
  };
}

} // namespace desktop
