// Which web messages reach the command bridge. The web view lets every document post messages, the
// service's pages too; the sender's address, read natively from the message event, must be on the
// local origin before the call key and the permissions are even looked at.
// No Windows header here: this is tested on every platform.
#pragma once

#include "desktop/shell.hpp"

#include <functional>
#include <optional>
#include <string>
#include <string_view>

namespace desktop::win32 {

// The call for the core's checks, or nothing when the sender is not a page of the local origin
// (such a message is dropped unanswered). The sender's address becomes the page address the
// permission check reads.
std::optional<BridgeMessage> bridge_message_from(std::string_view window, std::string_view source,
                                                 std::string body,
                                                 std::function<void(bool ok, std::string json)> reply);

// The reply message for a call (the web view's relay hands it to the bridge object): the call's
// id, whether it succeeded, and the reply's JSON value as text. Nothing for a call without an id.
std::optional<std::string> bridge_reply_text(std::string_view call_body, bool ok, std::string_view json);

} // namespace desktop::win32
