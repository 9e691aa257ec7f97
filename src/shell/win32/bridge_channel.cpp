#include "shell/win32/bridge_channel.hpp"

#include "platform/windows/win_text.hpp"
#include "shell/common/bridge_script.hpp"
#include "shell/win32/bridge_source.hpp"
#include "shell/win32/event_support.hpp"
#include "shell/win32/page_scheme.hpp"

#include <string>
#include <utility>

namespace desktop::win32 {

Status connect_bridge_channel(ShellWindow& window) {
  return on_event(
      window, window.view.get(), &ICoreWebView2::add_WebMessageReceived,
      [](ShellWindow& target, ICoreWebView2WebMessageReceivedEventArgs* args) {
        // The sender's address as the web view knows it, not as the page says.
        LPWSTR raw_source = nullptr;
        args->get_Source(&raw_source);
        std::string source = take_string(raw_source);
        LPWSTR text = nullptr;
        if (FAILED(args->TryGetWebMessageAsString(&text))) return; // only the relay's strings
        std::string body = take_string(text);
        // The reply may be sent, and dropped, on a worker thread: it holds no reference to the web
        // view, whose objects belong to the UI thread, and finds it again there.
        auto reply = [shell = target.shell, label = target.label, sender = target.view.get(),
                      body](bool ok, std::string json) {
          shell->ui().post([shell, label, sender, body, ok, json = std::move(json)] {
            // Only to the same web view, and only while it still shows a local page.
            ShellWindow* window = window_for(shell, label, sender);
            if (!window) return;
            const auto page = parse_url(source_of(window->view.get()));
            const auto message = bridge_reply_text(body, ok, json);
            if (page && is_local_page_url(*page) && message)
              window->view->PostWebMessageAsString(platform::widen(*message).c_str());
          });
        };
        auto message = bridge_message_from(target.label, std::move(source), std::move(body), std::move(reply));
        if (message) target.shell->setup().on_bridge_message(std::move(*message));
      });
}

} // namespace desktop::win32
