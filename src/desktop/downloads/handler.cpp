#include "desktop/downloads/handler.hpp"

#include "desktop/commands.hpp"
#include "desktop/config.hpp"
#include "desktop/downloads/names.hpp"
#include "desktop/url.hpp"

#include <cstdlib>
#include <iostream>
#include <system_error>

namespace desktop {

namespace {

// A holder that failed inside the registry leaves it in an unknown state: nothing may go on.
Locked<Downloads>::Guard lock_registry(Application& app) {
  auto registry = app.state().downloads.lock();
  if (!registry) {
    std::cerr << "Quorvale desktop: internal error in the downloads registry: " << registry.error() << std::endl;
    std::abort();
  }
  return std::move(*registry);
}

bool on_service_page(const std::optional<std::string>& page_url) {
  return page_url && is_service_url(*page_url);
}

// The download's address stays out of the line: it may carry a signed token in its query.
void refuse_download(std::string_view reason) {
  std::cerr << "Quorvale desktop could not save a download: " << reason << std::endl;
}

// Whether a finished download's file may be shown: a regular file directly in the Downloads folder.
bool qualifies_for_reveal(Shell& shell, const std::filesystem::path& final_path) {
  const auto folder = shell.downloads_folder();
  if (!folder) return false;
  std::error_code error;
  const auto canonical_folder = std::filesystem::canonical(*folder, error);
  if (error) return false;
  if (!std::filesystem::is_regular_file(final_path, error)) return false;
  const auto canonical_file = std::filesystem::canonical(final_path, error);
  if (error) return false;
  return canonical_file.has_parent_path() && canonical_file.parent_path() == canonical_folder;
}

// Issues a reveal token when `final_path` is a file directly in the Downloads folder, then delivers
// the event, or queues it until the downloads page is ready. The caller holds the registry's lock.
void publish_status(Application& app, Downloads& registry, StatusEvent event,
                    const std::optional<std::filesystem::path>& final_path) {
  std::erase_if(registry.reveal_entries, [&](const auto& entry) { return entry.second.expires_at <= registry.now(); });
  if (final_path && qualifies_for_reveal(app.shell(), *final_path)) {
    const std::string token = std::to_string(++registry.token_counter);
    registry.reveal_entries[token] = RevealEntry{*final_path, registry.now() + reveal_token_lifetime};
    event.reveal = token;
  }
  if (registry.window_ready) dispatch_status(app, event);
  else registry.queued_events.push_back(std::move(event));
}

} // namespace

namespace {

// A download starting: names its file (a free name in the Downloads folder for the name the web
// view proposes, made safe) and reserves that name until the download ends, so that no other
// download gets it; the downloads window hears that it started. Nothing when no name can be had.
std::optional<std::filesystem::path> name_and_reserve_file(Application& app, const DownloadRequest& request) {
  const auto folder = app.shell().downloads_folder();
  if (!folder) {
    refuse_download("the Downloads folder is unknown: " + folder.error());
    return std::nullopt;
  }
  std::error_code error;
  std::filesystem::create_directories(*folder, error);
  if (!error && !std::filesystem::is_directory(*folder, error) && !error)
    error = std::make_error_code(std::errc::not_a_directory);
  if (error) {
    refuse_download("cannot create the folder " + path_text(*folder) + ": " + error.message());
    return std::nullopt;
  }

  auto registry = lock_registry(app);
  const auto name = safe_file_name(path_text(request.destination.filename()));
  const auto destination = unique_destination(*folder, *folder / path_from_text(name), registry->in_flight);
  if (!destination) {
    refuse_download("cannot look into the folder " + path_text(*folder) + ": " + destination.error());
    return std::nullopt;
  }
  // Until this download ends, its destination may not exist yet; no other download may get it.
  registry->in_flight.insert(*destination);
  publish_status(app, *registry,
                 StatusEvent{request.url, app.stored_language(), path_text(destination->filename()), std::nullopt, "started"},
                 std::nullopt);
  return *destination;
}

// A download ending, whoever started it: the name held for it is released and, for a download of
// the service's pages, its end is reported to the downloads window. False when it was not reported.
bool release_and_report_end(Application& app, const DownloadEnd& end) {
  auto registry = lock_registry(app);
  if (end.path) registry->in_flight.erase(*end.path);
  if (!on_service_page(end.page_url)) return false;
  const std::string name = end.path ? path_text(end.path->filename()) : std::string();
  publish_status(app, *registry,
                 StatusEvent{end.url, app.stored_language(), name, std::nullopt, end.success ? "finished" : "failed"},
                 end.success ? end.path : std::nullopt);
  return true;
}

} // namespace

bool handle_download(Application& app, DownloadRequest& request) {
  if (!on_service_page(request.page_url)) return false;
  const auto destination = name_and_reserve_file(app, request);
  if (!destination) return false;
  request.destination = *destination;
  return true;
}

bool handle_download(Application& app, const DownloadEnd& end) { return release_and_report_end(app, end); }

void dispatch_status(Application& app, const StatusEvent& event) {
  Shell& shell = app.shell();
  if (!shell.window_exists(labels::downloads) || !shell.window_exists(labels::main)) return;
  const auto service_origin = shell.client_position(labels::main);
  const auto service_size = shell.client_size(labels::main);
  const auto own_size = shell.outer_size(labels::downloads);
  if (service_origin && service_size && own_size) {
    (void)shell.move(labels::downloads,
                     Position{service_origin->x + service_size->width - own_size->width - delivery_margin,
                              service_origin->y + service_size->height - own_size->height - delivery_margin});
  }
  (void)shell.evaluate_script(labels::downloads, status_delivery_script(event));
  (void)shell.show(labels::downloads);
}

namespace commands {

void downloads_ready(CallContext context) {
  auto registry = lock_registry(context.app);
  registry->window_ready = true;
  while (!registry->queued_events.empty()) {
    const StatusEvent event = std::move(registry->queued_events.front());
    registry->queued_events.pop_front();
    dispatch_status(context.app, event);
  }
  context.reply.success(nullptr);
}

} // namespace commands

} // namespace desktop
