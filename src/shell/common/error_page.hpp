// The page a window on an external address shows when its page cannot be reached, in the client's
// language, with a way to try again. Both shells fill the same template (load_error.html).
#pragma once

#include <optional>
#include <string>
#include <string_view>

namespace desktop {

std::string load_error_page(std::string_view page_template, const std::optional<std::string>& language,
                            std::string_view failing_url);

} // namespace desktop
