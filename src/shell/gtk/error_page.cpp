// The shell's own page for a service page that cannot be shown, under its local address.
#include "shell/gtk/error_page.hpp"

#include "desktop/config.hpp"
#include "shell/common/error_page.hpp"
#include "shell/gtk/resources.hpp"

namespace desktop::gtk {

std::string error_page_address() { return local_page_url("load-error"); }

void show_error_page(ShellWindow& window, std::string_view failing_url, ErrorPageCause cause) {
  window.shell->watch_system_events();
  // Kept because the view's own address becomes the error page's, while crash recovery still needs
  // the one to try again.
  window.error_page_retry = std::string(failing_url);
  window.error_page_cause = cause;
  // Without a handler the page announces no next attempt.
  const auto next_attempt = window.handlers.error_page
                                ? window.handlers.error_page({cause, window.error_page_retry})
                                : std::nullopt;
  const std::string page = load_error_page(resources::load_error, window.language, window.error_page_retry,
                                           next_attempt, resources::error_countdown);
  // Set before the load starts: allow_navigation then lets this address through, and
  // completed_load takes its end as the error page's, not as a finished page.
  window.navigation.error_page_pending = true;
  webkit_web_view_load_alternate_html(window.view, page.c_str(), error_page_address().c_str(), nullptr);
}

} // namespace desktop::gtk
