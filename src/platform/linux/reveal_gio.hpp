// Showing a file in the desktop's file manager without waiting for it (Linux).
#pragma once

#include <expected>
#include <filesystem>
#include <functional>
#include <string>

namespace desktop::platform {

// Asks the file manager on the session bus (FileManager1) to show the file selected; without one,
// opens its folder with the folder's default handler. Returns at once: `done` runs once, from the
// calling thread's GLib main context, with the outcome (GLib's error text on failure). Call it on a
// thread whose main context runs (the UI thread).
void reveal_in_file_manager_async(const std::filesystem::path& file,
                                  std::function<void(std::expected<void, std::string>)> done);

} // namespace desktop::platform
