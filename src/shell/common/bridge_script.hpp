// The page side of the bridge as the shells inject it, and the sources by which the packed pages'
// content security policy names the scripts a shell injects.
#pragma once

#include <string>
#include <string_view>

namespace desktop {

// The bridge's page script (page_bridge/bridge.js) with this run's call key in place of every
// "@QUORVALE_CALL_KEY@".
std::string bridge_script_with_key(std::string_view bridge_script, std::string_view call_key);

// The policy's source for a script: "sha256-" and the Base64 of the script's SHA-256 digest.
std::string sha256_source(std::string_view script);

} // namespace desktop
