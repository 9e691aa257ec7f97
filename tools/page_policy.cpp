// Prints the content security policy the GTK shell sends with the packed pages, built the way the
// shell builds it at start-up (bridge script hashes for a fresh call key, no bridge endpoints), so
// that the page tests serve the pages under the client's own policy instead of a copy of it.
#include "desktop/application.hpp"
#include "desktop/config.hpp"
#include "shell/common/bridge_script.hpp"
#include "shell/gtk/bridge_channel.hpp"
#include "shell/gtk/resources.hpp"

#include <iostream>

int main() {
  const auto key = desktop::CallKey::generate();
  if (!key) {
    std::cerr << "quorvale_page_policy: " << key.error() << '\n';
    return 1;
  }
  const auto bridge_script = desktop::bridge_script_with_key(desktop::gtk::resources::bridge, key->text());
  std::cout << desktop::content_security_policy(desktop::gtk::bridge_script_hashes(bridge_script), {}) << '\n';
  return 0;
}
