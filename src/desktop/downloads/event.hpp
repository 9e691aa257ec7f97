// The status event: what the downloads window hears about one download's start or end.
#pragma once

#include <optional>
#include <string>
#include <string_view>

namespace desktop {

inline constexpr std::string_view download_status_event = "quorvale-download-status";

struct StatusEvent {
  std::string id;                  // the download's URL
  std::optional<std::string> lang; // the stored language, null when none is stored
  std::string name;                // file name, possibly empty in end events
  std::optional<std::string> reveal;
  std::string state; // "started", "finished" or "failed"
  bool operator==(const StatusEvent&) const = default;
};

// The event as a compact JSON object with its keys in byte order. Strings escape only the quotation
// mark, the reverse solidus and U+0000 to U+001F; everything else is written as UTF-8, as it is.
std::string serialize_status_event(const StatusEvent& event);

// The script that dispatches the event as a DOM event on the page's window.
std::string status_delivery_script(const StatusEvent& event);

} // namespace desktop
