/*
 * Describes the prompt window and answers the commands its page sends. update_info reports the
 * versions and the language, dismiss_update closes the calling window, and open_update_downloads
 * closes it only after the default handler has accepted the download page.
 */
#include "desktop/update/prompt.hpp"

#include "desktop/config.hpp"
#include "desktop/local_windows.hpp"
#include "desktop/url.hpp"

namespace desktop {

WindowDescription update_window() {
  WindowDescription window;
  window.label = std::string(labels::update);
  window.content = Content::packed_page;
  window.address = "update.html";
  window.title = std::string(identity.product_name);
  window.inner_size = {480, 300};
  window.resizable = false;
  window.centered = true;
  window.owner = std::string(labels::main);
  window.handlers.navigation = stays_on_local_page("/update.html");
  window.handlers.new_window = [](std::string_view) {};
  return window;
}

nlohmann::ordered_json update_info_object(Application& app) {
  nlohmann::ordered_json info;
  std::optional<std::string> available;
  // The copy lets `held` go at the end of this statement, before the JSON is built. If the lock
  // yields nothing, `available` stays empty and the page receives null, just as when no version
  // was found.
  if (auto held = app.state().update.available_version.lock()) available = **held;
  info["available"] = available ? nlohmann::ordered_json(*available) : nlohmann::ordered_json(nullptr);
  info["installed"] = std::string(build::version);
  const auto language = app.stored_language();
  info["language"] = language ? nlohmann::ordered_json(*language) : nlohmann::ordered_json(nullptr);
  return info;
}

namespace commands {

void update_info(CallContext context) { context.reply.send(true, update_info_object(context.app).dump()); }

void dismiss_update(CallContext context) {
  (void)context.app.shell().request_close(context.window);
  context.reply.success(nullptr);
}

// The callback takes its own copies of the window and the reply, so it does not depend on
// `context` lasting until the handler reports back. Each path through it answers once.
void open_update_downloads(CallContext context) {
  // Answered once the browser has been handed the page: when that failed, the prompt stays with
  // the page's failure text.
  context.app.shell().hand_to_default_handler(
      download_page_url(), [&app = context.app, window = context.window, reply = context.reply](Status opened) {
        if (!opened) return reply.failure(opened.error());
        if (auto closed = app.shell().request_close(window); !closed) return reply.failure(closed.error());
        reply.success(nullptr);
      });
}

} // namespace commands

} // namespace desktop
