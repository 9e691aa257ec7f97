// Scripts the Windows shell registers to run at document creation. The web view runs them in
// frames as well as in the top-level document, so each is wrapped in a guard that stops it in
// frames; the bridge's scripts are further limited to documents of the local origin.
// No Windows header here: this is tested on every platform.
#pragma once

#include <string>
#include <string_view>

namespace desktop::win32 {

// `script`, run only when the document is the top-level one.
std::string top_level_only(std::string_view script);

// The page side of the bridge (the bridge object with the call key, then the web-message relay),
// run only in a top-level document of the local origin.
std::string bridge_document_script(std::string_view bridge_with_key, std::string_view relay);

} // namespace desktop::win32
