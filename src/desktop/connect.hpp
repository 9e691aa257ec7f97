// Opening the service: the `connect` command's window work, the service window and the policies
// that keep it on the service origin.
#pragma once

#include "desktop/application.hpp"
#include "desktop/url.hpp"
#include "shell/shell.hpp"

#include <optional>
#include <string>

namespace desktop {

// The window work of `connect`, run on a worker thread under the connect lock.
Status connect_work(Application& app, const std::optional<std::string>& requested_language);

// The service window `main`, with its page scripts (the language seed only with a language) and
// its navigation, new-window and page-load handlers.
WindowDescription service_window(Application& app, const std::optional<std::string>& language);

// Hands http, https and mailto addresses without user information to the default handler.
void open_in_browser(Shell& shell, const Url& url);

} // namespace desktop
