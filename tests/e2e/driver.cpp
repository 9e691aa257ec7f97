// The client with a control channel for end-to-end tests: the real startup, shell and pages, plus
// commands read as JSON lines from standard input:
//   {"id": 1, "op": "call", "window": "launcher", "body": "return await ..."}  -> page function result
//   {"id": 2, "op": "close", "window": "launcher"}                              -> a user's close request
//   {"id": 3, "op": "terminate", "window": "main"}                              -> ends its web process
//   {"id": 4, "op": "show", "window": "downloads"}                              -> shows a window
//   {"id": 5, "op": "move", "window": "downloads", "x": 10, "y": 20}            -> moves its outer frame
//   {"id": 6, "op": "position", "window": "downloads"}                          -> its client area's {x, y}
// Each answer is one line on standard output: {"id": 1, "ok": true, "value": <JSON or text>}.
#include "desktop/run.hpp"
#include "shell/gtk/gtk_shell.hpp"

#include <nlohmann/json.hpp>

#include <iostream>
#include <mutex>
#include <string>
#include <thread>

namespace {

std::mutex output;

void answer(const nlohmann::json& id, bool ok, const nlohmann::json& value) {
  const std::lock_guard lock(output);
  std::cout << nlohmann::json{{"id", id}, {"ok", ok}, {"value", value}}.dump() << std::endl;
}

void serve(desktop::gtk::GtkShell& shell) {
  std::string line;
  while (std::getline(std::cin, line)) {
    const auto command = nlohmann::json::parse(line, nullptr, false);
    if (!command.is_object()) continue;
    const auto id = command.value("id", nlohmann::json());
    const std::string op = command.value("op", "");
    const std::string window = command.value("window", "");
    if (op == "call") {
      shell.call_page_function(window, command.value("body", ""), [id](bool ok, std::string result) {
        auto value = nlohmann::json::parse(result, nullptr, false);
        answer(id, ok, value.is_discarded() ? nlohmann::json(result) : value);
      });
    } else if (op == "close") {
      const auto closed = shell.request_close(window);
      answer(id, closed.has_value(), closed ? nlohmann::json() : nlohmann::json(closed.error()));
    } else if (op == "show" || op == "move") {
      const auto done = op == "show" ? shell.show(window)
                                     : shell.move(window, {command.value("x", 0), command.value("y", 0)});
      answer(id, done.has_value(), done ? nlohmann::json() : nlohmann::json(done.error()));
    } else if (op == "position") {
      const auto position = shell.client_position(window);
      answer(id, position.has_value(),
             position ? nlohmann::json{{"x", position->x}, {"y", position->y}} : nlohmann::json(position.error()));
    } else if (op == "terminate") {
      shell.ui().post([&shell, id, window] {
        desktop::gtk::ShellWindow* found = shell.find(window);
        if (!found) return answer(id, false, "window not found: " + window);
        webkit_web_view_terminate_web_process(found->view);
        answer(id, true, nullptr);
      });
    } else {
      answer(id, false, "unknown op " + op);
    }
  }
}

} // namespace

int main() {
  return desktop::run_with([](desktop::PlatformShell& shell) {
    std::thread(serve, std::ref(static_cast<desktop::gtk::GtkShell&>(shell))).detach();
  });
}
