// Permission prompts of a web-application window: the core's permission policy decides each
// request; the user answers in a native prompt that leaves the page running.
#include "shell/gtk/permissions.hpp"

#include "shell/gtk/web_app.hpp"

#include "shell/callback_barrier.hpp"

#include "desktop/permissions/policy.hpp"
#include "desktop/spelling.hpp"
#include "quorvale/build_config.hpp"

#include <memory>
#include <optional>

namespace desktop::gtk {

namespace {

// What a request asks for; nothing for requests the window leaves to WebKit (which denies them).
std::optional<PermissionAsk> ask_of(WebKitPermissionRequest* request) {
  if (WEBKIT_IS_NOTIFICATION_PERMISSION_REQUEST(request)) return PermissionAsk::notifications;
  // Other kinds of request end here, and decide_permission then returns FALSE for them. The check
  // also has to precede the cast below.
  if (!WEBKIT_IS_USER_MEDIA_PERMISSION_REQUEST(request)) return std::nullopt;
  auto* media = WEBKIT_USER_MEDIA_PERMISSION_REQUEST(request);
  // Tested before audio and video, so a request for the display is asked about as a screen request
  // whatever else it reports.
  if (webkit_user_media_permission_is_for_display_device(media)) return PermissionAsk::screen;
  const bool audio = webkit_user_media_permission_is_for_audio_device(media);
  const bool video = webkit_user_media_permission_is_for_video_device(media);
  // The pair comes before the single devices: allowing answers the whole request, so a request for
  // both must not be put to the user as one for the microphone alone.
  if (audio && video) return PermissionAsk::microphone_and_camera;
  if (audio) return PermissionAsk::microphone;
  if (video) return PermissionAsk::camera;
  return std::nullopt;
}

// The address the view shows at the moment of the call, or an empty string while it has none.
std::string page_of(const ShellWindow& window) {
  const char* uri = webkit_web_view_get_uri(window.view);
  return uri ? uri : "";
}

// What the answer needs after the signal handler has returned. The reference keeps the request
// open for as long as the prompt is up, and the origin is the one the user was asked about.
struct Prompt {
  GtkShell* shell;
  GObjectPtr<WebKitPermissionRequest> request;
  std::string origin;
  PermissionAsk ask;
};

void answer_prompt(GtkDialog* dialog, int response, Prompt* prompt) {
  // Three outcomes reach the policy: allow gives true, block gives false, and any other response,
  // such as closing the dialog, gives an empty optional, so dismissing the prompt is not passed on
  // as a refusal.
  const bool answered = response == GTK_RESPONSE_ACCEPT || response == GTK_RESPONSE_REJECT;
  const bool accepted = response == GTK_RESPONSE_ACCEPT;
  g_debug("permission prompt answered: %s", answered ? (accepted ? "allow" : "block") : "closed");
  // The policy's result, not the button pressed, decides what WebKit is told.
  const bool allowed = prompt->shell->permissions().answered(
      prompt->origin, prompt->ask, answered ? std::optional<bool>(accepted) : std::nullopt);
  if (allowed) webkit_permission_request_allow(prompt->request.get());
  else webkit_permission_request_deny(prompt->request.get());
  // Last, because destroying the dialog releases the handler that owns `prompt`; neither may be
  // used afterwards.
  gtk_widget_destroy(GTK_WIDGET(dialog));
}

void on_prompt_response(GtkDialog* dialog, int response, Prompt* prompt) {
  guarded("permission prompt answer", [&] { answer_prompt(dialog, response, prompt); });
}

void show_prompt(ShellWindow& window, WebKitPermissionRequest* request, PermissionAsk ask) {
  // The window's language is passed with the first of the user's locale names; GLib's list always
  // has at least one entry.
  const std::string language = client_language(window.language, g_get_language_names()[0]);
  const auto texts = window.shell->permissions().prompt_texts(language, window.trusted_origin, ask);

  // The message goes in through "%s", so a percent sign in it is shown as text and not read as a
  // format.
  GtkWidget* dialog = gtk_message_dialog_new(window.window, GTK_DIALOG_DESTROY_WITH_PARENT, GTK_MESSAGE_QUESTION,
                                             GTK_BUTTONS_NONE, "%s", texts.message.c_str());
  gtk_window_set_title(GTK_WINDOW(dialog), std::string(build::product_name).c_str());
  // The underscore makes the first letter the button's keyboard mnemonic: "Block" becomes
  // "_Block". The response codes, not the labels, are what answer_prompt tells apart.
  gtk_dialog_add_button(GTK_DIALOG(dialog), ("_" + texts.block).c_str(), GTK_RESPONSE_REJECT);
  gtk_dialog_add_button(GTK_DIALOG(dialog), ("_" + texts.allow).c_str(), GTK_RESPONSE_ACCEPT);
  // Belongs to the signal connection made next, whose destroy function deletes it; no other code
  // may free it.
  auto* prompt = new Prompt{window.shell, GObjectPtr<WebKitPermissionRequest>::ref(request), window.trusted_origin, ask};
  // The prompt goes with its window; a request never answered is denied when released.
  g_signal_connect_data(dialog, "response", G_CALLBACK(on_prompt_response), prompt,
                        [](gpointer data, GClosure*) { delete static_cast<Prompt*>(data); }, G_CONNECT_DEFAULT);
  g_debug("window %s: permission prompt: %s", window.label.c_str(), texts.message.c_str());
  window.shell->report({"permission-prompt", window.label, texts.message});
  // Not modal and never run in a loop of its own: the page goes on working while the user decides.
  gtk_window_present(GTK_WINDOW(dialog));
}

gboolean decide_permission(WebKitPermissionRequest* request, ShellWindow* window) {
  const auto ask = ask_of(request);
  if (!ask) return FALSE;
  // The policy gets both the window's trusted origin and the address shown now, since the view can
  // move to another page during the window's life.
  switch (window->shell->permissions().request(window->trusted_origin, page_of(*window), *ask)) {
  case PermissionVerdict::allow:
    webkit_permission_request_allow(request);
    break;
  case PermissionVerdict::deny:
    g_debug("window %s: permission request denied", window->label.c_str());
    webkit_permission_request_deny(request);
    break;
  case PermissionVerdict::ask_user:
    // Returns at once with the request still unanswered. TRUE is returned all the same, which
    // tells WebKit that the answer will come from here, through the reference the prompt holds.
    show_prompt(*window, request, *ask);
    break;
  }
  return TRUE;
}

gboolean on_permission_request(WebKitWebView*, WebKitPermissionRequest* request, ShellWindow* window) {
  // The optional separates two cases a plain FALSE would merge: a request left to WebKit yields an
  // optional holding FALSE, while a decision that failed yields an empty one and goes on to the
  // denial below.
  const auto handled = guarded("permission request", std::optional<gboolean>(),
                               [&] { return std::optional<gboolean>(decide_permission(request, window)); });
  if (handled) return *handled;
  // A request that could not be decided is denied.
  webkit_permission_request_deny(request);
  return TRUE;
}

gboolean answer_permission_query(WebKitPermissionStateQuery* query, ShellWindow* window) {
  // WebKit returns a newly allocated string, freed here with g_free, or null for an origin without
  // a textual form, which is passed on as an empty string.
  std::unique_ptr<char, decltype(&g_free)> origin(
      webkit_security_origin_to_string(webkit_permission_state_query_get_security_origin(query)), g_free);
  // Unlike a permission request, a query names the origin asking, so the policy receives that
  // beside the window's trusted origin and the page's address.
  const auto state = window->shell->permissions().state(
      window->trusted_origin, page_of(*window), origin ? origin.get() : "", webkit_permission_state_query_get_name(query));
  if (!state) return FALSE;
  // Only granted and prompt are named; any other state is answered as denied.
  webkit_permission_state_query_finish(query, *state == PermissionState::granted ? WEBKIT_PERMISSION_STATE_GRANTED
                                              : *state == PermissionState::prompt ? WEBKIT_PERMISSION_STATE_PROMPT
                                                                                  : WEBKIT_PERMISSION_STATE_DENIED);
  return TRUE;
}

gboolean on_query_permission_state(WebKitWebView*, WebKitPermissionStateQuery* query, ShellWindow* window) {
  // Without an answer WebKit gives its own, which never grants anything.
  return guarded("permission state query", FALSE, [&] { return answer_permission_query(query, window); });
}

void initialize_notification_permissions(WebKitWebContext* context, WebAppServices* services) {
  // Builds a GLib list with one new security origin per entry. With no remembered origins the
  // result is null, which is GLib's empty list.
  const auto list = [](const std::vector<std::string>& origins) {
    GList* list = nullptr;
    for (const auto& origin : origins) list = g_list_prepend(list, webkit_security_origin_new_for_uri(origin.c_str()));
    return list;
  };
  GList* allowed = list(services->shell().permissions().origins(PermissionKind::notifications, true));
  GList* blocked = list(services->shell().permissions().origins(PermissionKind::notifications, false));
  // WebKit does not take over the lists, so the list nodes and the origin references in them are
  // released right after the call.
  webkit_web_context_initialize_notification_permissions(context, allowed, blocked);
  g_list_free_full(allowed, reinterpret_cast<GDestroyNotify>(webkit_security_origin_unref));
  g_list_free_full(blocked, reinterpret_cast<GDestroyNotify>(webkit_security_origin_unref));
}

void on_initialize_notification_permissions(WebKitWebContext* context, WebAppServices* services) {
  guarded("notification permissions", [&] { initialize_notification_permissions(context, services); });
}

} // namespace

void connect_permissions(ShellWindow& window) {
  if (window.trusted_origin.empty()) return;
  g_signal_connect(window.view, "permission-request", G_CALLBACK(on_permission_request), &window);
  g_signal_connect(window.view, "query-permission-state", G_CALLBACK(on_query_permission_state), &window);
}

void connect_notification_permissions(WebAppServices& services) {
  // Connected to the context rather than to a view. The handler reads the remembered origins each
  // time the signal arrives, so answers given since the last time are included. `services` must
  // outlive the connection.
  g_signal_connect(services.context(), "initialize-notification-permissions",
                   G_CALLBACK(on_initialize_notification_permissions), &services);
}

} // namespace desktop::gtk
