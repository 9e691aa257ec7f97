// The end-to-end driver shares standard output with the client's debug messages, which GLib writes
// from whichever thread logs. A line written in pieces can get another line inside it, and the
// harness then never reads the answer it waits for: each line must reach the stream in one call.
#include "../e2e/driver_output.hpp"

#include <gtest/gtest.h>

#include <cstdio>
#include <string>
#include <vector>

namespace {

TEST(DriverOutput, EachLineReachesTheStreamInOnePiece) {
  std::vector<std::string> pieces;
  cookie_io_functions_t recorder{};
  recorder.write = [](void* cookie, const char* data, std::size_t size) -> ssize_t {
    static_cast<std::vector<std::string>*>(cookie)->emplace_back(data, size);
    return static_cast<ssize_t>(size);
  };
  FILE* recording = fopencookie(&pieces, "w", recorder);
  ASSERT_NE(recording, nullptr);
  // Unbuffered: every call on the stream is one write, as a flush between two calls would make it.
  setvbuf(recording, nullptr, _IONBF, 0);
  FILE* const standard_output = stdout;
  stdout = recording;
  driver::write_line(R"({"id":3,"ok":true,"value":null})");
  driver::write_line(R"({"event":"hidden","window":"launcher"})");
  stdout = standard_output;
  std::fclose(recording);
  EXPECT_EQ(pieces, (std::vector<std::string>{"{\"id\":3,\"ok\":true,\"value\":null}\n",
                                              "{\"event\":\"hidden\",\"window\":\"launcher\"}\n"}));
}

} // namespace
