// What the startup sequence hands the platform's window shell, and the shell's entry point.
#pragma once

#include "desktop/packed_pages.hpp"
#include "desktop/shell.hpp"

#include <expected>
#include <filesystem>
#include <functional>
#include <memory>
#include <span>
#include <string>
#include <string_view>
#include <vector>

namespace desktop {

// The fixed configuration, gathered once before the application is built; immutable afterwards.
struct AppContext {
  std::vector<WindowDescription> windows; // created when the event loop is ready
  std::span<const PackedPage> packed_pages;
  std::string app_id;
  // The policy for the packed pages, given the hashes of the bridge scripts the shell injects (the
  // bridges of both shells travel as web view messages: no network endpoint to allow).
  std::function<std::string(std::span<const std::string>)> content_security_policy;
};

// The process's exit status when start-up fails: no display, no web view, a first window that
// cannot be built.
inline constexpr int startup_failure_status = 101;

struct ShellSetup {
  AppContext context;
  std::string call_key; // placed into the bridge script of the local pages
  // Where the user's permission answers are remembered (in the client's profile folder).
  std::filesystem::path permissions_file;
  std::function<void(BridgeMessage)> on_bridge_message;
  std::function<CloseDecision(std::string_view label)> on_close_requested;
  // On the UI thread; may be empty.
  std::function<void(SystemEvent)> on_system_event;
  // On the UI thread, when a window made after a successful connect has failed and gone (its web
  // view could not be made): the core shows the failure on the start page, made again if it was
  // let go. May be empty.
  std::function<void()> on_window_failed;
};

class PlatformShell : public Shell {
public:
  // Runs the event loop on the calling thread until an exit request; returns its status.
  virtual int run() = 0;
};

std::expected<std::unique_ptr<PlatformShell>, std::string> create_platform_shell(ShellSetup setup);

} // namespace desktop
