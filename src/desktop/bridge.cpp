#include "desktop/bridge.hpp"

#include "desktop/commands.hpp"
#include "desktop/config.hpp"
#include "desktop/url.hpp"

namespace desktop {

namespace {

// A page argument by key: absent, null, or a value of the right type.
template <class T>
std::expected<std::optional<T>, std::string> optional_member(const nlohmann::json& args, const char* key,
                                                             std::string_view command) {
  // No arguments object at all is fine; anything but an object is not one.
  if (args.is_null()) return std::optional<T>{};
  if (!args.is_object())
    return std::unexpected("invalid args for command `" + std::string(command) + "`: not an object");
  const auto it = args.find(key);
  if (it == args.end() || it->is_null()) return std::optional<T>{};
  try {
    return std::optional<T>(it->get<T>());
  } catch (const nlohmann::json::exception& error) {
    return std::unexpected("invalid args `" + std::string(key) + "` for command `" + std::string(command) +
                           "`: " + error.what());
  }
}

} // namespace

std::expected<ConnectArgs, std::string> decode_connect_args(const nlohmann::json& args) {
  auto language = optional_member<std::string>(args, "language", "connect");
  if (!language) return std::unexpected(language.error());
  return ConnectArgs{std::move(*language)};
}

std::expected<RevealArgs, std::string> decode_reveal_args(const nlohmann::json& args) {
  if (!args.is_null() && !args.is_object())
    return std::unexpected(std::string("invalid args for command `reveal_download`: not an object"));
  if (args.is_null() || !args.contains("token"))
    return std::unexpected(std::string("command reveal_download missing required key token"));
  if (args["token"].is_null())
    return std::unexpected(std::string("invalid args `token` for command `reveal_download`: null is not a string"));
  auto token = optional_member<std::string>(args, "token", "reveal_download");
  if (!token) return std::unexpected(token.error());
  return RevealArgs{std::move(**token)};
}

CallOutcome handle_bridge_message(Application& app, const CallKey& key, const BridgeMessage& message) {
  nlohmann::json call = nlohmann::json::parse(message.body, nullptr, /*allow_exceptions=*/false);
  // 1. The call key. A call without the right key gets no reply at all.
  if (!call.is_object() || !call.contains("key") || !call["key"].is_string() ||
      !key.matches(call["key"].get_ref<const std::string&>()))
    return CallOutcome::dropped;

  const Reply reply{message.reply};
  const auto command_member = call.find("cmd");
  const std::string command =
      command_member != call.end() && command_member->is_string() ? command_member->get<std::string>() : "";

  // 2. Permission: granted to this window label, and the page is on the local origin (checked on
  //    the address the web view reports, not on anything the page says).
  const auto page = parse_url(message.page_url);
  if (!command_granted(message.window, command) || !page || !is_local_origin_url(*page)) {
    reply.failure(command + " not allowed. Command not found or not granted to window " + message.window);
    return CallOutcome::not_allowed;
  }

  // 3. and 4. The name, then the arguments; the command table decodes each command's own.
  const CallOutcome outcome =
      dispatch_command(command, call.value("args", nlohmann::json::object()), CallContext{app, message.window, reply});
  if (outcome == CallOutcome::not_found) reply.failure("command " + command + " not found");
  return outcome;
}

} // namespace desktop
