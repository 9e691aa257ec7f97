// The service window `main` and the policies that keep it on the service origin.
#pragma once

#include "desktop/application.hpp"
#include "desktop/url.hpp"
#include "desktop/shell.hpp"

#include <optional>
#include <string>

namespace desktop {

// The service window, with its page scripts (the language seed only with a language) and its
// navigation, new-window and page-load handlers.
WindowDescription service_window(Application& app, const std::optional<std::string>& language);

// Hands http, https and mailto addresses without user information to the default handler.
void open_in_browser(Shell& shell, const Url& url);

} // namespace desktop
