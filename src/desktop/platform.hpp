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
std::expected<void, std::string> reveal_in_file_manager(const std::filesystem::path& file);

} // namespace desktop::platform
