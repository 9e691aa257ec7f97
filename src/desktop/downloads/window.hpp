// The downloads window: a small borderless window in the service window's corner that shows the
// status of the user's downloads.
#pragma once

#include "desktop/application.hpp"
#include "desktop/bridge.hpp"

#include <string_view>

namespace desktop {

WindowDescription downloads_window(std::string_view owner);

// Builds the hidden `downloads` window, owned by the service window.
Status create_downloads_window(Application& app, std::string_view owner);

// The downloads window's commands (`downloads_ready`, with the status events it releases, is the
// handler's).
namespace commands {
void hide_downloads(CallContext context);
void reveal_download(CallContext context, RevealArgs args);
} // namespace commands

} // namespace desktop
