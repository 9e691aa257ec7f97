// The few operating-system services the core needs, implemented once per platform
// (src/platform/<platform>/). Nothing here exposes a platform header.
#pragma once

#include <array>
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

// Runs `work` on a new named thread with the given stack size and waits for it.
// Fails with the operating system's description when the thread cannot be created.
std::expected<void, std::string> run_on_thread_with_stack(const char* name, std::size_t stack_size,
                                                          const std::function<void()>& work);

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

} // namespace desktop::platform
