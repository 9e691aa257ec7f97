// The page a window on an external address shows when its page cannot be reached, in the client's
// language, with a way to try again. Both shells fill the same template (load_error.html).
#pragma once

#include <chrono>
#include <optional>
#include <string>
#include <string_view>

namespace desktop {

// `next_attempt`: how long until the window tries again by itself, which the page announces and
// counts down with `countdown_script` (load_error.js); none for a page that only "Try again" leaves.
std::string load_error_page(std::string_view page_template, const std::optional<std::string>& language,
                            std::string_view failing_url, std::optional<std::chrono::seconds> next_attempt,
                            std::string_view countdown_script);

// The page from the shell's own template and countdown script (load_error.html, error_countdown.js).
std::string error_page_html(const std::optional<std::string>& language, std::string_view failing_url,
                            std::optional<std::chrono::seconds> next_attempt);

} // namespace desktop
