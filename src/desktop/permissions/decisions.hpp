// What the service may ask the user for, and the user's answers, remembered per origin and kind in
// one small file in the client's data folder.
#pragma once

#include <expected>
#include <filesystem>
#include <map>
#include <optional>
#include <span>
#include <string>
#include <string_view>
#include <vector>

namespace desktop {

enum class PermissionKind { notifications, microphone, camera, screen };

inline constexpr std::string_view permission_file_name = "permissions.json";

// The kind's name in the decisions file and in the web's Permissions API.
std::string_view permission_kind_name(PermissionKind kind);
std::optional<PermissionKind> permission_kind_named(std::string_view name);

class PermissionDecisions {
public:
  explicit PermissionDecisions(std::filesystem::path file);

  // Reads the file. A missing file holds no decisions; a damaged one is set aside beside it (its
  // name followed by ".damaged") with one line on standard error, and the user is asked again.
  void load();

  // The remembered answer: true allowed, false blocked, nothing when the user was never asked.
  std::optional<bool> decision(std::string_view origin, PermissionKind kind) const;
  // Remembers an answer and writes the file atomically: a crash or a full disk leaves the previous
  // file whole. On failure the answer still holds for this run and the error is returned.
  std::expected<void, std::string> remember(std::string_view origin, std::span<const PermissionKind> kinds,
                                            bool allowed);
  // The origins with an answer of `allowed` for `kind`.
  std::vector<std::string> origins(PermissionKind kind, bool allowed) const;

  const std::filesystem::path& file() const { return m_file; }

private:
  std::filesystem::path m_file;
  std::map<std::string, std::map<PermissionKind, bool>, std::less<>> m_decisions;
};

} // namespace desktop
