/*
 * Describes and builds the small downloads window, which starts hidden and is confined to its one
 * packed page, and answers the commands that page calls.
 */
#include "desktop/download_notifications.hpp"

#include "desktop/commands.hpp"
#include "desktop/config.hpp"
#include "desktop/url.hpp"

namespace desktop {

namespace {

constexpr std::string_view not_available_yet = "not available yet";

// An address that does not parse, has another origin or names another packed page gives false.
bool is_status_page(const Navigation& navigation) {
  const auto url = parse_url(navigation.url);
  return url && is_local_origin_url(*url) && url->path == "/download-status.html";
}

} // namespace

WindowDescription downloads_window(std::string_view owner) {
  WindowDescription window;
  window.label = std::string(labels::downloads);
  window.content = Content::packed_page;
  window.address = "download-status.html";
  window.title = "Quorvale downloads";
  window.inner_size = {380, 100};
  window.resizable = false;
  // Stays hidden until dispatch_status has moved it into the service window's corner and handed it
  // an event.
  window.visible = false;
  window.decorated = false;
  window.focus = false;
  window.skip_taskbar = true;
  window.owner = std::string(owner);
  window.handlers.navigation = is_status_page;
  window.handlers.new_window = [](std::string_view) {};
  return window;
}

// connect_work calls this once the main window is built, and passes that window's label as the
// owner.
Status create_downloads_window(Application& app, std::string_view owner) {
  return app.shell().build_window(downloads_window(owner));
}

namespace commands {

// Hides whichever window made the call, not a fixed label. The result of hiding is dropped, so the
// page is told of success even when it fails.
void hide_downloads(CallContext context) {
  (void)context.app.shell().hide(context.window);
  context.reply.success(nullptr);
}

// Download tracking and reveal are not built yet; their pages get a clear refusal meanwhile.
void downloads_ready(CallContext context) { context.reply.failure(not_available_yet); }

void reveal_download(CallContext context, RevealArgs) { context.reply.failure(not_available_yet); }

} // namespace commands

} // namespace desktop
