// What a window showing a web application (the service window) gets beyond a plain web view:
// calls (WebRTC), permission prompts with remembered answers, desktop notifications and spelling.
// Only the top-level pages of the window's own origin may ask for any of it.
#pragma once

#include "desktop/permissions/policy.hpp"
#include "shell/gtk/notifications.hpp"
#include "shell/gtk/gobject_ptr.hpp"

#include <gio/gio.h>
#include <webkit2/webkit2.h>

#include <cstdint>
#include <filesystem>
#include <map>
#include <optional>
#include <string>
#include <vector>

namespace desktop::gtk {

struct ShellWindow;
class GtkShell;

class WebAppServices {
public:
  WebAppServices(GtkShell& shell, WebKitWebContext* context);

  // Turns the services on for a window whose `trusted_origin` is set.
  void attach(ShellWindow& window);
  // Loads the dictionaries of the windows' languages, the first time a text field of `window` has
  // the focus.
  void load_spelling(ShellWindow& window);

  GtkShell& shell() { return m_shell; }
  DesktopNotifications& notifications() { return m_notifications; }
  WebKitWebContext* context() const { return m_context; }

private:
  void check_spelling(std::vector<std::string> languages);
  void apply_spelling();

  GtkShell& m_shell;
  WebKitWebContext* m_context;
  std::vector<std::string> m_spelling; // the windows' spelling languages; empty while none is attached
  std::vector<std::string> m_applied;  // the context's; empty while it checks none
  bool m_spelling_loaded = false;      // a text field has had the focus
  DesktopNotifications m_notifications;
};

} // namespace desktop::gtk
