// The native side of the command bridge. Every call is checked in this order before any command
// code runs: call key, permission (window label and local origin), command name, arguments.
#pragma once

#include "desktop/application.hpp"
#include "desktop/shell.hpp"

#include <functional>
#include <optional>
#include <string>
#include <string_view>

#include <nlohmann/json.hpp>

namespace desktop {

// A reply to the page: success with a JSON value, or failure with a JSON value (a string for every
// error the client produces).
struct Reply {
  std::function<void(bool ok, std::string json)> send;
  // Text that is not UTF-8 (a system error in another encoding) is sent with U+FFFD in its place.
  void success(const nlohmann::json& value) const {
    send(true, value.dump(-1, ' ', false, nlohmann::json::error_handler_t::replace));
  }
  void failure(std::string_view error) const {
    send(false, nlohmann::json(error).dump(-1, ' ', false, nlohmann::json::error_handler_t::replace));
  }
};

// What a command receives besides its page arguments.
struct CallContext {
  Application& app;
  std::string window; // label of the calling window
  Reply reply;
};

// Decoded page arguments of the commands that take any.
struct ConnectArgs {
  std::optional<std::string> language;
};
struct RevealArgs {
  std::string token;
};

// Decoding by key: the refusal names the key and the command.
std::expected<ConnectArgs, std::string> decode_connect_args(const nlohmann::json& args);
std::expected<RevealArgs, std::string> decode_reveal_args(const nlohmann::json& args);

enum class CallOutcome { dropped, not_allowed, not_found, invalid_arguments, dispatched };

// Takes one message from a local page's bridge through the checks and, if it passes, to its command.
CallOutcome handle_bridge_message(Application& app, const CallKey& key, const BridgeMessage& message);

} // namespace desktop
