// The control channel: a test names a TCP port on 127.0.0.1 in QUORVALE_DOUBLE_CONTROL; the double
// connects there when the shell asks for an environment and reads one JSON command per line. Each
// runs on the UI thread (posted to it) and is answered with one JSON line carrying the command's
// "id". Failure lines are also sent as they happen: {"failure": "..."}.
#pragma once

#include "runtime.hpp"

namespace webview2_double::control {

// Connects when the test asked for a channel; reads QUORVALE_DOUBLE_FAIL. Call on the UI thread.
// False with a reason when the failure modes cannot be read.
bool start(std::string& error);
void journal(json entry);
void failure(const std::string& line);
void check_at_exit();

} // namespace webview2_double::control
