// The six interface languages and the optional language file beside the executable.
#pragma once

#include <array>
#include <filesystem>
#include <optional>
#include <string>
#include <string_view>

namespace desktop {

inline constexpr std::array<std::string_view, 6> supported_languages{"en", "de", "fr", "es", "it", "ru"};
inline constexpr std::string_view language_file_name = "desktop-language.txt";

// Byte-for-byte: no case folding, trimming or region handling.
bool is_supported_language(std::string_view code);

// The supported code held in "desktop-language.txt" in `folder`, read afresh on every call.
std::optional<std::string> stored_language_in(const std::filesystem::path& folder);

// The stored language beside the running executable.
std::optional<std::string> stored_language();

} // namespace desktop
