#include "desktop/downloads/event.hpp"

#include <nlohmann/json.hpp>

namespace desktop {

std::string serialize_status_event(const StatusEvent& event) {
  // nlohmann/json keeps object members in a std::map (keys in byte order) and, without ASCII
  // forcing, escapes exactly the quotation mark, the reverse solidus and U+0000 to U+001F (short
  // forms where they exist, lower-case \u00xx otherwise). Text that is not UTF-8 cannot come from
  // the event's builders; should it, it is sent with U+FFFD rather than failing the delivery.
  nlohmann::json object = nlohmann::json::object();
  object["id"] = event.id;
  object["lang"] = event.lang ? nlohmann::json(*event.lang) : nlohmann::json(nullptr);
  object["name"] = event.name;
  if (event.reveal) object["reveal"] = *event.reveal;
  object["state"] = event.state;
  return object.dump(-1, ' ', false, nlohmann::json::error_handler_t::replace);
}

std::string status_delivery_script(const StatusEvent& event) {
  return "window.dispatchEvent(new CustomEvent('" + std::string(download_status_event) +
         "', {detail:" + serialize_status_event(event) + "}));";
}

} // namespace desktop
