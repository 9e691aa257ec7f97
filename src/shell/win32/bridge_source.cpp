/*
 * Admits a page's message by its sender's address, and later builds the reply by parsing the
 * call's own text again for its id.
 */
#include "shell/win32/bridge_source.hpp"

#include "shell/win32/page_scheme.hpp"

#include <nlohmann/json.hpp>

namespace desktop::win32 {

std::optional<BridgeMessage> bridge_message_from(std::string_view window, std::string_view source,
                                                 std::string body,
                                                 std::function<void(bool ok, std::string json)> reply) {
  const auto url = parse_url(source);
  if (!url || !is_local_page_url(*url)) return std::nullopt;
  return BridgeMessage{std::string(window), std::string(source), std::move(body), std::move(reply)};
}

std::optional<std::string> bridge_reply_text(std::string_view call_body, bool ok, std::string_view json) {
  // Malformed text gives a discarded value, not an exception, and fails the object test below.
  const auto call = nlohmann::json::parse(call_body, nullptr, /*allow_exceptions=*/false);
  if (!call.is_object() || !call.contains("id")) return std::nullopt;
  // The result stays text: `[1]` is sent as the string "[1]", not an array.
  const nlohmann::json reply{{"id", call["id"]}, {"ok", ok}, {"value", std::string(json)}};
  // Invalid UTF-8 is replaced; the default handler would throw.
  return reply.dump(-1, ' ', false, nlohmann::json::error_handler_t::replace);
}

} // namespace desktop::win32
