#include "desktop/close_policy.hpp"

#include "desktop/config.hpp"

namespace desktop {

CloseDecision close_policy(Shell& shell, std::string_view label) {
  if (label == labels::update) return CloseDecision::allow;
  if (label == labels::downloads) {
    // Kept alive for later status events.
    (void)shell.hide(label);
    return CloseDecision::prevent;
  }
  if (label == labels::launcher && shell.window_exists(labels::main)) {
    (void)shell.hide(label);
    return CloseDecision::prevent;
  }
  // The service window, or the launcher with no service window: closing it ends the client.
  shell.request_exit(0);
  return CloseDecision::allow;
}

} // namespace desktop
