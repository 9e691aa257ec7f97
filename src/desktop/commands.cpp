/*
 * Holds the fixed table that ties each command name to its permission set, its windows and a
 * function that decodes the arguments and runs the handler. Dispatch searches it by name and does
 * not look at the calling window, so the permission check in handle_bridge_message must come
 * first. The permission sets in config.cpp are grouped from the same table and rely on its order,
 * which is checked at compile time.
 */
#include "desktop/commands.hpp"

#include "desktop/config.hpp"
#include "desktop/connect.hpp"
#include "desktop/downloads/handler.hpp"
#include "desktop/downloads/window.hpp"
#include "desktop/update/prompt.hpp"

#include <algorithm>
#include <array>

namespace desktop {

namespace {

// Decoder and handler are template arguments, so each pair becomes a plain function that fits
// Command::run.
template <auto decode, auto handler> CallOutcome decoded(const nlohmann::json& args, CallContext context) {
  auto arguments = decode(args);
  if (!arguments) {
    context.reply.failure(arguments.error());
    return CallOutcome::invalid_arguments;
  }
  handler(std::move(context), std::move(*arguments));
  return CallOutcome::dispatched;
}

// Commands that take no page arguments ignore whatever the page sends.
template <auto handler> CallOutcome without_arguments(const nlohmann::json&, CallContext context) {
  handler(std::move(context));
  return CallOutcome::dispatched;
}

// The table's entries hold spans over these arrays, so they must live as long as the table.
constexpr std::array<std::string_view, 1> launcher{labels::launcher};
constexpr std::array<std::string_view, 1> update_prompt{labels::update};
constexpr std::array<std::string_view, 1> downloads_window{labels::downloads};

constexpr std::array<Command, 8> table{{
    {"connect", "allow-connect", launcher, decoded<decode_connect_args, commands::connect>},
    {"launcher_language", "allow-launcher-language", launcher, without_arguments<commands::launcher_language>},
    {"update_info", "allow-update-prompt", update_prompt, without_arguments<commands::update_info>},
    {"open_update_downloads", "allow-update-prompt", update_prompt,
     without_arguments<commands::open_update_downloads>},
    {"dismiss_update", "allow-update-prompt", update_prompt, without_arguments<commands::dismiss_update>},
    {"downloads_ready", "allow-download-notifications", downloads_window,
     without_arguments<commands::downloads_ready>},
    {"hide_downloads", "allow-download-notifications", downloads_window, without_arguments<commands::hide_downloads>},
    {"reveal_download", "allow-download-notifications", downloads_window,
     decoded<decode_reveal_args, commands::reveal_download>},
}};

// One permission set's commands stand together and share their windows.
constexpr bool sets_are_whole() {
  for (std::size_t i = 0; i < table.size(); ++i) {
    for (std::size_t j = i + 1; j < table.size(); ++j) {
      if (table[i].permission != table[j].permission) continue;
      // For sets in the order A, B, A, the pair 0 and 2 finds B just before the second A and
      // fails. Split like that, a set would be listed and granted twice by PermissionSets.
      if (j != i + 1 && table[j - 1].permission != table[i].permission) return false;
      if (!std::ranges::equal(table[i].windows, table[j].windows)) return false;
    }
  }
  return true;
}
static_assert(sets_are_whole(), "a permission set's commands must stand together and share their windows");

} // namespace

std::span<const Command> command_table() { return table; }

CallOutcome dispatch_command(std::string_view command, const nlohmann::json& args, CallContext context) {
  for (const auto& entry : table)
    if (entry.name == command) return entry.run(args, std::move(context));
  // No reply is sent here; the caller answers the page.
  return CallOutcome::not_found;
}

namespace commands {

void launcher_language(CallContext context) {
  const auto language = context.app.stored_language();
  // The page gets null when no language is stored.
  context.reply.success(language ? nlohmann::json(*language) : nlohmann::json(nullptr));
}

} // namespace commands

} // namespace desktop
