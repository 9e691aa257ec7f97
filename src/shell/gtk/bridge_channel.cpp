// The native end of the bridge in the local windows.
#include "shell/gtk/bridge_channel.hpp"

#include "desktop/config.hpp"
#include "shell/callback_barrier.hpp"
#include "shell/common/bridge_script.hpp"
#include "shell/gtk/resources.hpp"

namespace desktop::gtk {

namespace {

constexpr const char* handler_name = "quorvale";
constexpr const char* bridge_world = "quorvale-bridge";

// Holds the page's pending promise until the reply is sent. WebKit objects are touched on the UI
// thread only, also when the last reference goes away on a worker.
class PendingReply {
public:
  PendingReply(WebKitScriptMessageReply* reply, JSCContext* context, UiQueue& ui)
      : m_reply(webkit_script_message_reply_ref(reply)), m_context(GObjectPtr<JSCContext>::ref(context)), m_ui(ui) {}
  PendingReply(const PendingReply&) = delete;
  PendingReply& operator=(const PendingReply&) = delete;
  ~PendingReply() {
    if (m_ui.is_current()) {
      webkit_script_message_reply_unref(m_reply);
      return;
    }
    m_ui.post([reply = m_reply, context = std::make_shared<GObjectPtr<JSCContext>>(std::move(m_context))] {
      webkit_script_message_reply_unref(reply);
    });
  }

  void send(bool ok, const std::string& json) {
    if (m_answered) return;
    m_answered = true;
    if (ok) {
      auto value = GObjectPtr<JSCValue>::adopt(jsc_value_new_string(m_context.get(), json.c_str()));
      webkit_script_message_reply_return_value(m_reply, value.get());
    } else {
      webkit_script_message_reply_return_error_message(m_reply, json.c_str());
    }
  }

private:
  WebKitScriptMessageReply* m_reply;
  GObjectPtr<JSCContext> m_context;
  UiQueue& m_ui;
  bool m_answered = false;
};

void receive(JSCValue* value, WebKitScriptMessageReply* reply, ShellWindow* window) {
  // Only the relay posts here, always with the call as JSON text; anything else is not answered.
  if (!jsc_value_is_string(value)) return;
  char* body = jsc_value_to_string(value);
  const char* page = webkit_web_view_get_uri(window->view);
  auto pending = std::make_shared<PendingReply>(reply, jsc_value_get_context(value), window->shell->ui());
  UiQueue& ui = window->shell->ui();
  BridgeMessage message{window->label, page ? page : "", body,
                        [pending, &ui](bool ok, std::string json) {
                          ui.post([pending, ok, json = std::move(json)] { pending->send(ok, json); });
                        }};
  g_free(body);
  window->shell->setup().on_bridge_message(std::move(message));
}

gboolean on_message(WebKitUserContentManager*, JSCValue* value, WebKitScriptMessageReply* reply,
                    ShellWindow* window) {
  // A call that failed here stays unanswered.
  guarded("bridge call", [&] { receive(value, reply, window); });
  return TRUE;
}

} // namespace

std::vector<std::string> bridge_script_hashes(const std::string& bridge_script) {
  return {sha256_source(bridge_script), sha256_source(std::string(resources::relay))};
}

namespace {

void install_bridge(WebKitUserContentManager* manager, ShellWindow& window, const std::string& bridge_script) {
  // Top-level documents of the local origin only: frames and remote pages get no bridge.
  const std::string pattern = local_page_url("*");
  const char* allow_list[] = {pattern.c_str(), nullptr};
  WebKitUserScript* page = webkit_user_script_new(bridge_script.c_str(), WEBKIT_USER_CONTENT_INJECT_TOP_FRAME,
                                                  WEBKIT_USER_SCRIPT_INJECT_AT_DOCUMENT_START, allow_list, nullptr);
  webkit_user_content_manager_add_script(manager, page);
  webkit_user_script_unref(page);
  const std::string relay_source(resources::relay);
  WebKitUserScript* relay = webkit_user_script_new_for_world(
      relay_source.c_str(), WEBKIT_USER_CONTENT_INJECT_TOP_FRAME, WEBKIT_USER_SCRIPT_INJECT_AT_DOCUMENT_START,
      bridge_world, allow_list, nullptr);
  webkit_user_content_manager_add_script(manager, relay);
  webkit_user_script_unref(relay);
  webkit_user_content_manager_register_script_message_handler_with_reply(manager, handler_name, bridge_world);
  g_signal_connect(manager, "script-message-with-reply-received::quorvale", G_CALLBACK(on_message), &window);
}

} // namespace

void connect_bridge_channel(ShellWindow& window) {
  if (window.local)
    install_bridge(webkit_web_view_get_user_content_manager(window.view), window, window.shell->bridge_script());
}

} // namespace desktop::gtk
