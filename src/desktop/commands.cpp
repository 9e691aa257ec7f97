#include "desktop/commands.hpp"

#include "desktop/connect.hpp"
#include "desktop/downloads/window.hpp"
#include "desktop/language.hpp"
#include "desktop/update/check.hpp"

namespace desktop {

namespace {

template <class Args> using Decoder = std::expected<Args, std::string> (*)(const nlohmann::json&);

template <class Args>
CallOutcome run_decoded(Decoder<Args> decode, const nlohmann::json& args, CallContext& context,
                        void (*command)(CallContext, Args)) {
  auto decoded = decode(args);
  if (!decoded) {
    context.reply.failure(decoded.error());
    return CallOutcome::invalid_arguments;
  }
  command(std::move(context), std::move(*decoded));
  return CallOutcome::dispatched;
}

struct Entry {
  std::string_view name;
  void (*without_args)(CallContext);
};

constexpr Entry plain_commands[] = {
    {"launcher_language", commands::launcher_language}, {"update_info", commands::update_info},
    {"open_update_downloads", commands::open_update_downloads}, {"dismiss_update", commands::dismiss_update},
    {"downloads_ready", commands::downloads_ready},       {"hide_downloads", commands::hide_downloads},
};

} // namespace

CallOutcome dispatch_command(std::string_view command, const nlohmann::json& args, CallContext context) {
  if (command == "connect") return run_decoded<ConnectArgs>(decode_connect_args, args, context, commands::connect);
  if (command == "reveal_download")
    return run_decoded<RevealArgs>(decode_reveal_args, args, context, commands::reveal_download);
  for (const auto& entry : plain_commands) {
    if (entry.name == command) {
      entry.without_args(std::move(context));
      return CallOutcome::dispatched;
    }
  }
  return CallOutcome::not_found;
}

namespace commands {

void launcher_language(CallContext context) {
  const auto language = stored_language();
  context.reply.success(language ? nlohmann::json(*language) : nlohmann::json(nullptr));
}

} // namespace commands

} // namespace desktop
