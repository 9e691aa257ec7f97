// Download tracking: where the service's downloads are saved, and the status events that tell the
// downloads window about their start and end.
#pragma once

#include "desktop/application.hpp"
#include "desktop/bridge.hpp"
#include "desktop/downloads/event.hpp"

#include <chrono>
#include <filesystem>
#include <optional>

namespace desktop {

inline constexpr std::chrono::seconds reveal_token_lifetime{6};
// Physical pixels between the downloads window and the service window's client-area corner.
inline constexpr int delivery_margin = 20;

// The service window's download handler, its two entry points. A download starting is followed
// only while the window shows a page of the service origin: its file is named (a free destination
// in the Downloads folder) and the name reserved; false refuses the download. A download ending
// releases its name and is reported to the downloads window; false when it was not reported.
bool handle_download(Application& app, DownloadRequest& request);
bool handle_download(Application& app, const DownloadEnd& end);

// Moves the downloads window into the service window's corner, hands it the event and shows it.
void dispatch_status(Application& app, const StatusEvent& event);

namespace commands {
// The downloads window's page is ready: the events queued until then are delivered in order.
void downloads_ready(CallContext context);
} // namespace commands

} // namespace desktop
