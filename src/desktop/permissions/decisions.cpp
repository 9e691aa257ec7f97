/*
 * Holds the permission answers in a map from origin to kind to yes or no, and mirrors that map in
 * a JSON file. Loading replaces the map, all or nothing; lookups read only the map; remembering an
 * answer changes the map first and then rewrites the whole file from it. Loading therefore has to
 * come before the first remembered answer, or the file's earlier answers would be overwritten.
 */
#include "desktop/permissions/decisions.hpp"

#include "desktop/platform.hpp"

#include <nlohmann/json.hpp>

#include <array>
#include <fstream>
#include <iostream>
#include <sstream>
#include <system_error>
#include <utility>

namespace desktop {

namespace {

// Both name lookups read this table. A kind without a row would be written under an empty name and
// skipped at the next load.
constexpr std::array<std::pair<PermissionKind, std::string_view>, 4> kind_names{{
    {PermissionKind::notifications, "notifications"},
    {PermissionKind::microphone, "microphone"},
    {PermissionKind::camera, "camera"},
    {PermissionKind::screen, "screen"},
}};

constexpr std::string_view allow_word = "allow";
constexpr std::string_view block_word = "block";

} // namespace

std::string_view permission_kind_name(PermissionKind kind) {
  for (const auto& [known, name] : kind_names)
    if (known == kind) return name;
  return {};
}

std::optional<PermissionKind> permission_kind_named(std::string_view name) {
  for (const auto& [kind, known] : kind_names)
    if (known == name) return kind;
  return std::nullopt;
}

PermissionDecisions::PermissionDecisions(std::filesystem::path file) : m_file(std::move(file)) {}

void PermissionDecisions::load() {
  m_decisions.clear();
  std::ifstream in(m_file, std::ios::binary);
  if (!in) return;
  std::ostringstream text;
  text << in.rdbuf();
  // Closed before the rename below, since Windows as a rule refuses to rename a file that is still
  // open.
  in.close();

  // {"https://origin": {"notifications": "allow", "microphone": "block"}, ...}
  const auto json = nlohmann::json::parse(text.str(), nullptr, false);
  // With exceptions turned off, a failed parse gives a discarded value, which is no object; broken
  // text, an empty file and a top-level array all end up here as damage.
  bool damaged = !json.is_object();
  // Answers gather here first, so damage found late leaves the map empty instead of half filled.
  std::map<std::string, std::map<PermissionKind, bool>, std::less<>> read;
  if (!damaged) {
    for (const auto& [origin, kinds] : json.items()) {
      if (!kinds.is_object()) {
        damaged = true;
        break;
      }
      for (const auto& [name, answer] : kinds.items()) {
        const auto kind = permission_kind_named(name);
        const bool known_answer = answer.is_string() && (answer == allow_word || answer == block_word);
        // The word is checked before the kind, so an unknown kind with an odd value is damage too.
        // One bad value discards everything: {"camera": "allow", "microphone": 1} loses the camera
        // answer as well.
        if (!known_answer) damaged = true;
        // Kinds a later version asks for are no damage; this version does not know them.
        else if (kind) read[origin][*kind] = answer == allow_word;
      }
    }
  }
  if (!damaged) {
    m_decisions = std::move(read);
    return;
  }
  std::filesystem::path aside = m_file;
  aside += ".damaged";
  std::error_code error;
  std::filesystem::rename(m_file, aside, error);
  std::cerr << "Quorvale: the permission decisions in " << m_file.string() << " are damaged; "
            << (error ? "they are ignored" : "set aside as " + aside.string()) << " and the service will ask again"
            << std::endl;
}

std::optional<bool> PermissionDecisions::decision(std::string_view origin, PermissionKind kind) const {
  // The map's std::less<> lets a string_view be looked up without building a string.
  const auto entry = m_decisions.find(origin);
  if (entry == m_decisions.end()) return std::nullopt;
  const auto answer = entry->second.find(kind);
  if (answer == entry->second.end()) return std::nullopt;
  return answer->second;
}

std::expected<void, std::string> PermissionDecisions::remember(std::string_view origin,
                                                               std::span<const PermissionKind> kinds, bool allowed) {
  // Creates the origin's entry on its first answer. Kinds outside the list keep their earlier
  // answers, and listed ones are overwritten.
  auto& answers = m_decisions[std::string(origin)];
  for (const auto kind : kinds) answers[kind] = allowed;

  nlohmann::json json = nlohmann::json::object();
  for (const auto& [known_origin, known] : m_decisions)
    for (const auto& [kind, answer] : known)
      json[known_origin][std::string(permission_kind_name(kind))] = answer ? allow_word : block_word;
  std::error_code error;
  std::filesystem::create_directories(m_file.parent_path(), error);
  if (error) return std::unexpected(error.message());
  return platform::write_file_atomically(m_file, json.dump(2) + "\n");
}

std::vector<std::string> PermissionDecisions::origins(PermissionKind kind, bool allowed) const {
  std::vector<std::string> found;
  for (const auto& [origin, answers] : m_decisions) {
    const auto answer = answers.find(kind);
    if (answer != answers.end() && answer->second == allowed) found.push_back(origin);
  }
  return found;
}

} // namespace desktop
