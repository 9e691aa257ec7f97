// The few operating-system services the core needs, implemented once per platform
// (src/platform/<platform>/). Nothing here exposes a platform header.
#pragma once

#include <array>
#include <chrono>
#include <cstddef>
#include <cstdint>
#include <expected>
#include <filesystem>
#include <functional>
#include <optional>
#include <span>
#include <string>
#include <string_view>

namespace desktop::platform {

// Fills the buffer from the operating system's random generator.
std::expected<void, std::string> random_bytes(std::span<std::uint8_t> out);

// The running executable's own path, as the operating system reports it.
std::optional<std::filesystem::path> executable_path();

// The client's profile folder for `app_id`: where its web view profile and remembered answers are
// kept (the user's data folder on Linux, the local application data on Windows).
std::expected<std::filesystem::path, std::string> profile_folder(std::string_view app_id);

// Runs `work` on a new named thread with the given stack size and waits for it.
// Fails with the operating system's description when the thread cannot be created.
std::expected<void, std::string> run_on_thread_with_stack(const char* name, std::size_t stack_size,
                                                          const std::function<void()>& work);

// The SHA-256 digest of `data`.
std::array<std::uint8_t, 32> sha256(std::string_view data);

// Decompresses a packed page whose decoded size is known (Brotli; zlib in the Windows build).
std::expected<std::string, std::string> decompress_page(std::span<const unsigned char> data, std::size_t decoded_size);

// Shows the file selected in the desktop's file manager; fails with the platform's own error text.
// Windows: starts Explorer and does not wait for it. (Linux asks over D-Bus, where the answer can
// take long: platform/linux/reveal_gio.hpp has the asynchronous form.)
std::expected<void, std::string> reveal_in_file_manager(const std::filesystem::path& file);

// Replaces `file` with `content` so that a crash or a full disk leaves either the old file or the
// new one, never a mix: the content goes to a temporary file beside it, is flushed to the disk and
// renamed over the file. Fails with the operating system's description.
std::expected<void, std::string> write_file_atomically(const std::filesystem::path& file, std::string_view content);

// A path's native name as text: on Linux its bytes as they are (they need not be UTF-8); on
// Windows its UTF-16 as UTF-8, an unpaired surrogate becoming U+FFFD.
std::string native_path_text(const std::filesystem::path& path);

// Whether the user asked for the client's debug output: the environment variable
// "G_MESSAGES_DEBUG" names the log domain "Quorvale" or "all" (on Linux by GLib's own rule).
bool debug_output_requested();

// How long ago the operating system started this process (loading its libraries before `main`
// included), or nothing when it cannot tell.
std::optional<std::chrono::steady_clock::duration> process_age();

} // namespace desktop::platform
