#include "shell/gtk/script_world.hpp"

#include "shell/gtk/gtk_shell.hpp"

#include <string>

namespace desktop::gtk {

void add_world_script(ShellWindow& window, std::string_view source, WebKitUserContentInjectedFrames frames,
                      const char* world, const char* handler, GCallback received) {
  WebKitUserContentManager* manager = webkit_web_view_get_user_content_manager(window.view);
  // Web pages only: the shell's own error page leads back to the service as any page of the
  // local origin does, through the window's decisions.
  const char* allow_list[] = {"https://*/*", "http://*/*", nullptr};
  const std::string text(source);
  WebKitUserScript* script = webkit_user_script_new_for_world(
      text.c_str(), frames, WEBKIT_USER_SCRIPT_INJECT_AT_DOCUMENT_START, world, allow_list, nullptr);
  webkit_user_content_manager_add_script(manager, script);
  webkit_user_script_unref(script);
  webkit_user_content_manager_register_script_message_handler_in_world(manager, handler, world);
  const std::string signal = std::string("script-message-received::") + handler;
  g_signal_connect(manager, signal.c_str(), received, &window);
}

} // namespace desktop::gtk
