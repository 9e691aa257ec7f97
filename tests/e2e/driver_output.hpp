// The driver's lines on standard output. The client writes its own debug messages there too (GLib
// does, from whichever thread logs), so an answer written in pieces can get another line inside it:
// the harness then reads neither line, and the answer it waits for never comes. Each line goes out
// in one call on the C stream, which holds the stream's lock for the whole line.
#pragma once

#include <cstdio>
#include <string>

namespace driver {

inline void write_line(std::string line) {
  line += '\n';
  std::fwrite(line.data(), 1, line.size(), stdout);
  std::fflush(stdout);
}

} // namespace driver
