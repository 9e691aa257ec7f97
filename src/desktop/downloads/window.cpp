#include "desktop/downloads/window.hpp"

#include "desktop/commands.hpp"
#include "desktop/config.hpp"
#include "desktop/local_windows.hpp"
#include "desktop/url.hpp"

#include <system_error>

namespace desktop {

namespace {

constexpr std::string_view no_longer_available = "Download no longer available";

} // namespace

WindowDescription downloads_window(std::string_view owner) {
  WindowDescription window;
  window.label = std::string(labels::downloads);
  window.content = Content::packed_page;
  window.address = "download-status.html";
  window.title = "Quorvale downloads";
  window.inner_size = {380, 100};
  window.resizable = false;
  window.visible = false;
  window.decorated = false;
  window.focus = false;
  window.skip_taskbar = true;
  window.owner = std::string(owner);
  window.handlers.navigation = stays_on_local_page("/download-status.html");
  window.handlers.new_window = [](std::string_view) {};
  return window;
}

Status create_downloads_window(Application& app, std::string_view owner) {
  // A new page is not ready, whatever an earlier one (gone with its owner) said.
  if (auto registry = app.state().downloads.lock()) (*registry)->window_ready = false;
  else return std::unexpected(registry.error());
  return app.shell().build_window(downloads_window(owner));
}

namespace commands {

void hide_downloads(CallContext context) {
  (void)context.app.shell().hide(context.window);
  context.app.state().local_pages.downloads_shown(context.app, false);
  context.reply.success(nullptr);
}

void reveal_download(CallContext context, RevealArgs args) {
  std::filesystem::path file;
  {
    // Only the token's lookup holds the lock: status events go on while the file manager answers.
    auto registry = context.app.state().downloads.lock();
    if (!registry) return context.reply.failure(registry.error());
    const auto found = (*registry)->reveal_entries.find(args.token);
    if (found == (*registry)->reveal_entries.end()) return context.reply.failure(no_longer_available);
    // From here on the token is used up, whatever happens next.
    const RevealEntry entry = std::move(found->second);
    (*registry)->reveal_entries.erase(found);
    if (entry.expires_at <= (*registry)->now()) return context.reply.failure(no_longer_available);
    file = entry.path;
  }
  std::error_code error;
  if (!std::filesystem::is_regular_file(file, error)) return context.reply.failure(no_longer_available);
  // The page's call is answered when the file manager has answered; no window waits for it.
  context.app.shell().reveal_file(file, [reply = context.reply](Status revealed) {
    if (!revealed) return reply.failure(revealed.error());
    reply.success(nullptr);
  });
}

} // namespace commands

} // namespace desktop
