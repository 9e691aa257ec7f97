// WebKit starts every web process through bubblewrap once the sandbox is on. Where bubblewrap
// cannot create its namespaces (a container that forbids user namespaces, a kernel without them),
// the web process would die at its first page and every window would stay blank; so the client
// tries bubblewrap once, the same way, before turning the sandbox on.
#include "shell/gtk/sandbox.hpp"

#include <glib-unix.h>
#include <sys/wait.h>
#include <unistd.h>

#include <cerrno>
#include <iostream>
#include <string_view>

namespace desktop::gtk {

namespace {

// The paths WebKitGTK was built to run.
constexpr const char* bubblewrap = "/usr/bin/bwrap";
constexpr const char* dbus_proxy = "/usr/bin/xdg-dbus-proxy";

std::string first_line(std::string_view text) {
  const auto end = text.find('\n');
  return std::string(text.substr(0, end));
}

} // namespace

std::optional<std::string> web_sandbox_unavailable_reason() {
  if (!g_file_test(bubblewrap, G_FILE_TEST_IS_EXECUTABLE)) return std::string(bubblewrap) + " is not installed";
  if (!g_file_test(dbus_proxy, G_FILE_TEST_IS_EXECUTABLE)) return std::string(dbus_proxy) + " is not installed";
  // The namespaces WebKit asks bubblewrap for, with a new /proc and /dev as it mounts them; about
  // as cheap as starting any small program, and the only test that sees what bubblewrap sees
  // (seccomp filters and security modules can refuse what the kernel's settings allow).
  const char* argv[] = {bubblewrap, "--unshare-all", "--die-with-parent", "--ro-bind", "/", "/",
                        "--proc", "/proc", "--dev", "/dev", "true", nullptr};
  // The probe waits for bubblewrap's end, never for the end of its error output: WebKit starts its
  // network process on the UI thread meanwhile, and a process started while the pipe is open can
  // hold its writing end for its whole life, so the end of the output might never come. What
  // bubblewrap said (a line, far below what a pipe holds) is in the pipe once it has ended.
  GPid pid = 0;
  gint errors_fd = -1;
  GError* error = nullptr;
  std::optional<std::string> reason;
  if (!g_spawn_async_with_pipes(nullptr, const_cast<gchar**>(argv), nullptr,
                                static_cast<GSpawnFlags>(G_SPAWN_DO_NOT_REAP_CHILD | G_SPAWN_STDOUT_TO_DEV_NULL),
                                nullptr, nullptr, &pid, nullptr, nullptr, &errors_fd, &error)) {
    reason = error ? error->message : "bubblewrap could not be started";
    g_clear_error(&error);
    return reason;
  }
  int status = 0;
  while (waitpid(pid, &status, 0) < 0 && errno == EINTR) {
  }
  g_spawn_close_pid(pid);
  char said[1024];
  ssize_t length = -1;
  if (g_unix_set_fd_nonblocking(errors_fd, TRUE, nullptr)) length = read(errors_fd, said, sizeof said);
  close(errors_fd);
  if (!g_spawn_check_wait_status(status, nullptr)) {
    const std::string line = length > 0 ? first_line(std::string_view(said, static_cast<std::size_t>(length))) : "";
    reason = line.empty() ? std::string("bubblewrap failed") : line;
  }
  return reason;
}

void enable_web_sandbox(WebKitWebContext* context, const std::optional<std::string>& unavailable_reason) {
  if (unavailable_reason) {
    std::cerr << "Quorvale desktop: web content runs without its sandbox: " << *unavailable_reason << std::endl;
    return;
  }
  webkit_web_context_set_sandbox_enabled(context, TRUE);
  // WebKit lends its sandbox the compositor's socket by name inside the runtime folder only. Where
  // WAYLAND_DISPLAY names the socket by its full path (as Wayland allows, and some desktops do),
  // the web processes would find no compositor and no page would load: that socket is lent here.
  const char* wayland_display = g_getenv("WAYLAND_DISPLAY");
  if (wayland_display && g_path_is_absolute(wayland_display) && g_file_test(wayland_display, G_FILE_TEST_EXISTS))
    webkit_web_context_add_path_to_sandbox(context, wayland_display, FALSE);
}

} // namespace desktop::gtk
