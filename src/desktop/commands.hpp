// The eight native commands, as the bridge runs them once a call has passed its checks.
#pragma once

#include "desktop/bridge.hpp"

namespace desktop::commands {

void connect(CallContext context, ConnectArgs args);
void launcher_language(CallContext context);
void update_info(CallContext context);
void open_update_downloads(CallContext context);
void dismiss_update(CallContext context);
void downloads_ready(CallContext context);
void hide_downloads(CallContext context);
void reveal_download(CallContext context, RevealArgs args);

} // namespace desktop::commands
