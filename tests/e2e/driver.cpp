// The client with a control channel for end-to-end tests: the real startup, shell and pages, plus
// commands read as JSON lines from standard input:
//   {"id": 1, "op": "call", "window": "launcher", "body": "return await ..."}  -> page function result
//   {"id": 2, "op": "close", "window": "launcher"}                              -> a user's close request
//   {"id": 3, "op": "load-unchecked", "window": "main", "url": "https://..."}    -> loads past the policy
//   {"id": 4, "op": "terminate", "window": "main"}                              -> ends its web process
//   {"id": 5, "op": "show", "window": "downloads"}                              -> shows a window
//   {"id": 6, "op": "move", "window": "downloads", "x": 10, "y": 20}            -> moves its outer frame
//   {"id": 7, "op": "position", "window": "downloads"}                          -> its client area's {x, y}
// Each answer is one line on standard output: {"id": 1, "ok": true, "value": <JSON or text>}.
#include "desktop/run.hpp"
#include "shell/callback_barrier.hpp"
#include "shell/gtk/gtk_shell.hpp"

#include <nlohmann/json.hpp>

#include <functional>
#include <iostream>
#include <memory>
#include <mutex>
#include <string>
#include <thread>

namespace {

std::mutex output;

void answer(const nlohmann::json& id, bool ok, const nlohmann::json& value) {
  const std::lock_guard lock(output);
  std::cout << nlohmann::json{{"id", id}, {"ok", ok}, {"value", value}}.dump() << std::endl;
}

using Done = std::function<void(bool ok, std::string result)>;

void report_page_function_result(GObject* source, GAsyncResult* result, const Done& finish) {
  GError* error = nullptr;
  JSCValue* value = webkit_web_view_call_async_javascript_function_finish(WEBKIT_WEB_VIEW(source), result, &error);
  if (!value) {
    std::string message = error ? error->message : "script failed";
    g_clear_error(&error);
    return finish(false, message);
  }
  auto owned = desktop::gtk::GObjectPtr<JSCValue>::adopt(value);
  char* json = jsc_value_to_json(value, 0);
  std::string text = json ? json : "null";
  g_free(json);
  finish(true, text);
}

// Runs an async function body in the main world of a window's page and hands its result as JSON
// (or the error's text) to `done` on the UI thread.
void call_page_function(desktop::gtk::GtkShell& shell, const std::string& label, std::string body, Done done) {
  shell.ui().post([&shell, label, body = std::move(body), done = std::move(done)]() mutable {
    desktop::gtk::ShellWindow* window = shell.find(label);
    if (!window) return done(false, "window not found: " + label);
    webkit_web_view_call_async_javascript_function(
        window->view, body.c_str(), static_cast<gssize>(body.size()), nullptr, nullptr, nullptr, nullptr,
        [](GObject* source, GAsyncResult* result, gpointer data) {
          std::unique_ptr<Done> finish(static_cast<Done*>(data));
          desktop::guarded("page function result", [&] { report_page_function_result(source, result, *finish); });
        },
        new Done(std::move(done)));
  });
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
      call_page_function(shell, window, command.value("body", ""), [id](bool ok, std::string result) {
        auto value = nlohmann::json::parse(result, nullptr, false);
        answer(id, ok, value.is_discarded() ? nlohmann::json(result) : value);
      });
    } else if (op == "close") {
      const auto closed = shell.request_close(window);
      answer(id, closed.has_value(), closed ? nlohmann::json() : nlohmann::json(closed.error()));
    } else if (op == "load-unchecked") {
      // Puts a page of any origin into the window, as a gap in its navigation policy would, so
      // that what the window's other handlers do with such a page can be tested.
      const std::string url = command.value("url", "");
      bool found = false;
      shell.ui().run_and_wait([&] {
        desktop::gtk::ShellWindow* target = shell.find(window);
        if (!target) return;
        found = true;
        target->handlers.navigation = [](const desktop::Navigation&) { return true; };
        webkit_web_view_load_uri(target->view, url.c_str());
      });
      answer(id, found, found ? nlohmann::json() : nlohmann::json("window not found: " + window));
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
    auto& gtk = static_cast<desktop::gtk::GtkShell&>(shell);
    // No microphone or camera here: WebKit's fake ones stand in for them.
    gtk.observe_new_windows([](desktop::gtk::ShellWindow& window) {
      webkit_settings_set_enable_mock_capture_devices(webkit_web_view_get_settings(window.view), TRUE);
    });
    std::thread(serve, std::ref(gtk)).detach();
  });
}
