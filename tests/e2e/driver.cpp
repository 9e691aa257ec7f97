// The client with a control channel for end-to-end tests: the real startup, shell and pages, plus
// commands read as JSON lines from standard input:
//   {"id": 1, "op": "call", "window": "launcher", "body": "return await ..."}  -> page function result
//   {"id": 2, "op": "close", "window": "launcher"}                              -> a user's close request
//   {"id": 3, "op": "load-unchecked", "window": "main", "url": "https://..."}    -> loads past the policy
//   {"id": 4, "op": "terminate", "window": "main"}                              -> ends its web process
//   {"id": 5, "op": "show", "window": "downloads"}                              -> shows a window
//   {"id": 6, "op": "move", "window": "downloads", "x": 10, "y": 20}            -> moves its outer frame
//   {"id": 7, "op": "position", "window": "downloads"}                          -> its client area's {x, y}
//   {"id": 8, "op": "fail-window", "window": "main"}                            -> goes as a failed web view
// Each answer is one line on standard output: {"id": 1, "ok": true, "value": <JSON or text>}.
//
// Besides the answers, the driver reports what happens to the windows, as the toolkit itself tells
// it (never from the client's debug log, whose wording may change), one line each:
//   {"event": "created", "window": "launcher", "visible": false, "uri": "quorvale://localhost/index.html"}
//   {"event": "shown" | "hidden" | "destroyed", "window": "main"}
//   {"event": "load-started" | "load-finished" | "load-failed", "window": "main", "uri": "https://..."}
//   {"event": "web-process-ended", "window": "main"}
//   {"event": "download-status", "window": "downloads", "detail": {...}} (each status event the
//     downloads page receives, whichever of its pages: the window is let go and made again)
// and what the shell decided on its own (ShellBase::observe_decisions), with what it was about:
//   {"event": "navigation-refused" | "new-window-refused" | "download-refused", "window": "main", "subject": "https://..."}
//   {"event": "permission-prompt", "window": "main", "subject": "<the prompt's text>"}
//   {"event": "unresponsive-offer", "window": "main", "subject": "<the offer's text>"}
//   {"event": "unresponsive-offer-withdrawn", "window": "main", "subject": ""}
//   {"event": "notification-clicked", "window": "main", "subject": "<its id>"}
//   {"event": "spelling-languages", "window": "main", "subject": "en_US de_DE"}
//   {"event": "spelling-loaded", "window": "main", "subject": "en_US de_DE"} (a text field first had the focus)
//   {"event": "spelling-suggestions", "window": "main", "subject": "<their count>"}
// A window is reported created when its web view first starts a load (once its web process is up),
// and, before that, built as soon as the shell has made it:
//   {"event": "built", "window": "downloads"}
#include "desktop/run.hpp"
#include "driver_output.hpp"
#include "shell/callback_barrier.hpp"
#include "shell/gtk/gtk_shell.hpp"

#include <nlohmann/json.hpp>

#include <functional>
#include <iostream>
#include <map>
#include <memory>
#include <string>
#include <thread>

namespace {

void answer(const nlohmann::json& id, bool ok, const nlohmann::json& value) {
  driver::write_line(nlohmann::json{{"id", id}, {"ok", ok}, {"value", value}}.dump());
}

void report(nlohmann::json event) {
  driver::write_line(event.dump());
}

// The windows seen so far (UI thread only): a web view is reported once, under the label it had.
struct Seen {
  std::string label;
  bool load_failed = false;
};
desktop::gtk::GtkShell* observed = nullptr;
std::map<WebKitWebView*, Seen> seen_views;

std::string current_uri(WebKitWebView* view) {
  const char* uri = webkit_web_view_get_uri(view);
  return uri ? uri : "";
}

void on_window_visibility(GtkWidget* widget, gpointer label) {
  report({{"event", gtk_widget_get_visible(widget) ? "shown" : "hidden"}, {"window", static_cast<const char*>(label)}});
}

void on_window_destroyed(GtkWidget*, gpointer view) {
  const auto found = seen_views.find(static_cast<WebKitWebView*>(view));
  if (found == seen_views.end()) return;
  report({{"event", "destroyed"}, {"window", found->second.label}});
  seen_views.erase(found);
}

// The view's entry, reporting the window's creation the first time the view is seen.
Seen* seen(WebKitWebView* view) {
  if (const auto found = seen_views.find(view); found != seen_views.end()) return &found->second;
  const desktop::gtk::ShellWindow* window = observed->find(view);
  if (!window) return nullptr; // a view the shell has prepared, not yet a window's
  Seen& entry = seen_views[view];
  entry.label = window->label;
  report({{"event", "created"},
          {"window", entry.label},
          {"visible", static_cast<bool>(gtk_widget_get_visible(GTK_WIDGET(window->window)))},
          {"uri", current_uri(view)}});
  // The label is copied: the window's own record ends with the window.
  gchar* label = g_strdup(entry.label.c_str());
  g_signal_connect_data(window->window, "show", G_CALLBACK(on_window_visibility), label,
                        [](gpointer data, GClosure*) { g_free(data); }, G_CONNECT_AFTER);
  g_signal_connect_after(window->window, "hide", G_CALLBACK(on_window_visibility), label);
  g_signal_connect(window->window, "destroy", G_CALLBACK(on_window_destroyed), view);
  return &entry;
}

gboolean on_load_changed(GSignalInvocationHint*, guint count, const GValue* values, gpointer) {
  if (count < 2) return TRUE;
  auto* view = WEBKIT_WEB_VIEW(g_value_get_object(&values[0]));
  const auto event = static_cast<WebKitLoadEvent>(g_value_get_enum(&values[1]));
  if (event != WEBKIT_LOAD_STARTED && event != WEBKIT_LOAD_FINISHED) return TRUE;
  Seen* entry = seen(view);
  if (!entry) return TRUE;
  const char* kind = "load-started";
  if (event == WEBKIT_LOAD_FINISHED) {
    // A failed load reports its end right after the failure: that is no page of anyone's.
    kind = entry->load_failed ? "load-failed" : "load-finished";
    entry->load_failed = false;
  }
  report({{"event", kind}, {"window", entry->label}, {"uri", current_uri(view)}});
  return TRUE;
}

gboolean on_load_failed(GSignalInvocationHint*, guint count, const GValue* values, gpointer) {
  if (count < 1) return TRUE;
  if (Seen* entry = seen(WEBKIT_WEB_VIEW(g_value_get_object(&values[0])))) entry->load_failed = true;
  return TRUE;
}

gboolean on_web_process_ended(GSignalInvocationHint*, guint count, const GValue* values, gpointer) {
  if (count < 1) return TRUE;
  if (Seen* entry = seen(WEBKIT_WEB_VIEW(g_value_get_object(&values[0]))))
    report({{"event", "web-process-ended"}, {"window", entry->label}});
  return TRUE;
}

// Hooks on every web view's signals: they see each view the shell makes, before its own handlers.
void observe_windows(desktop::gtk::GtkShell& shell) {
  observed = &shell;
  g_type_class_ref(WEBKIT_TYPE_WEB_VIEW); // kept: its signals must exist before any view does
  g_signal_add_emission_hook(g_signal_lookup("load-changed", WEBKIT_TYPE_WEB_VIEW), 0, on_load_changed, nullptr,
                             nullptr);
  g_signal_add_emission_hook(g_signal_lookup("load-failed", WEBKIT_TYPE_WEB_VIEW), 0, on_load_failed, nullptr,
                             nullptr);
  g_signal_add_emission_hook(g_signal_lookup("web-process-terminated", WEBKIT_TYPE_WEB_VIEW), 0,
                             on_web_process_ended, nullptr, nullptr);
}

void on_status_message(WebKitUserContentManager*, WebKitJavascriptResult* message, gpointer) {
  JSCValue* value = webkit_javascript_result_get_js_value(message);
  char* text = jsc_value_to_string(value);
  const auto detail = nlohmann::json::parse(text ? text : "", nullptr, false);
  g_free(text);
  report({{"event", "download-status"}, {"window", "downloads"}, {"detail", detail}});
}

// Every downloads page tells the driver each status event it receives, before its own listener.
void record_status_events(desktop::gtk::ShellWindow& window) {
  if (window.label != "downloads") return;
  WebKitUserContentManager* manager = webkit_web_view_get_user_content_manager(window.view);
  g_signal_connect(manager, "script-message-received::quorvaleDriverStatus", G_CALLBACK(on_status_message), nullptr);
  webkit_user_content_manager_register_script_message_handler(manager, "quorvaleDriverStatus");
  static constexpr const char* recorder =
      "window.addEventListener('quorvale-download-status', (event) => "
      "window.webkit.messageHandlers.quorvaleDriverStatus.postMessage(JSON.stringify(event.detail)));";
  WebKitUserScript* script = webkit_user_script_new(recorder, WEBKIT_USER_CONTENT_INJECT_TOP_FRAME,
                                                    WEBKIT_USER_SCRIPT_INJECT_AT_DOCUMENT_START, nullptr, nullptr);
  webkit_user_content_manager_add_script(manager, script);
  webkit_user_script_unref(script);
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
    } else if (op == "fail-window") {
      // What the Windows shell does with a window whose web view cannot be made (again): it goes
      // without asking the close policy, and the core shows the failure on the start page.
      shell.ui().post([&shell, id, window] {
        desktop::gtk::ShellWindow* found = shell.find(window);
        if (!found) return answer(id, false, "window not found: " + window);
        gtk_widget_destroy(GTK_WIDGET(found->window));
        if (shell.setup().on_window_failed) shell.setup().on_window_failed();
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
    gtk.observe_new_windows([](desktop::gtk::ShellWindow& window) {
      // No microphone or camera here: WebKit's fake ones stand in for them.
      webkit_settings_set_enable_mock_capture_devices(webkit_web_view_get_settings(window.view), TRUE);
      record_status_events(window);
      report({{"event", "built"}, {"window", window.label}});
    });
    observe_windows(gtk);
    gtk.observe_decisions([](const desktop::Decision& decision) {
      report({{"event", decision.kind}, {"window", decision.window}, {"subject", decision.subject}});
    });
    std::thread(serve, std::ref(gtk)).detach();
  });
}
