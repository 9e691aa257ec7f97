/*
 * Describes the window that shows the service and decides what may happen inside it. A service
 * address loads in the window; any other is refused there and at most handed to the system's
 * default handler. A finished service page starts the update check, may hide the start page and is
 * reported to the local pages. The handlers keep references to the application or its shell, so
 * both must outlive the window.
 */
#include "desktop/service_window.hpp"

#include "desktop/config.hpp"
#include "desktop/connect.hpp"
#include "desktop/downloads/handler.hpp"
#include "desktop/page_scripts.hpp"
#include "desktop/update/check.hpp"
#include "quorvale/build_config.hpp"

#include <iostream>

namespace desktop {

void open_in_browser(Shell& shell, const Url& url) {
  const bool openable = url.scheme == "http" || url.scheme == "https" || url.scheme == "mailto";
  if (!openable || has_user_info(url)) return;
  if (auto opened = shell.open_with_default_handler(url.text); !opened)
    std::cerr << "Could not open the system browser: " << opened.error() << std::endl;
}

WindowDescription service_window(Application& app, const std::optional<std::string>& language) {
  WindowDescription window;
  window.label = std::string(labels::main);
  window.content = Content::external_url;
  window.address = service_root_url();
  window.title = window_title();
  window.inner_size = {1180, 820};
  window.min_inner_size = Size{420, 560};
  window.init_scripts = service_page_scripts(language);
  window.language = language;
  window.trusted_origin = std::string(build::service_origin);

  Shell& shell = app.shell();
  window.handlers.navigation = [&shell](const Navigation& navigation) {
    const auto url = parse_url(navigation.url);
    // An address that does not parse is refused and opens nothing, because both tests need the
    // parsed form.
    if (url && is_service_url(*url)) return true;
    // What the user asked for, and the top-level page's own way off the service, open in the
    // browser; a load that any frame may have started opens nothing.
    if (url && navigation.source != NavigationSource::unknown) open_in_browser(shell, *url);
    return false;
  };
  window.handlers.new_window = [&shell](std::string_view target) {
    if (const auto url = parse_url(target)) open_in_browser(shell, *url);
  };
  window.handlers.page_load = [&app](LoadEvent event, std::string_view address) {
    // Comes before the filter below, so the retry logic also hears of loads that start and of
    // addresses outside the service.
    app.state().service_retry.page_load(event, address);
    if (event != LoadEvent::finished || !is_service_url(address)) return;
    // Reached after each finished service page, reloads included; only the first call of a run
    // starts a check.
    start_update_check(app);
    Shell& shell = app.shell();
    // A start page that shows a failure stays until the user retries or closes it.
    if (!app.state().start_page_failure && shell.window_exists(labels::launcher)) (void)shell.hide(labels::launcher);
    app.state().local_pages.service_loaded(app);
  };
  window.handlers.error_page = [&app](const ErrorPage& page) {
    return app.state().service_retry.error_page_shown(app.shell(), page);
  };
  window.handlers.download_requested = [&app](DownloadRequest& request) { return handle_download(app, request); };
  // The end of a download has no verdict to give, so the result is dropped; for the request above,
  // false refuses the download.
  window.handlers.download_finished = [&app](const DownloadEnd& end) { (void)handle_download(app, end); };
  return window;
}

} // namespace desktop
