// Permission prompts of a web-application window: only its own top-level origin may ask, the user
// answers in a native prompt that leaves the page running, and the answer is remembered.
#include "shell/gtk/gtk_shell.hpp"
#include "shell/gtk/web_app.hpp"

#include "shell/callback_barrier.hpp"

#include "desktop/permissions/texts.hpp"
#include "desktop/spelling.hpp"
#include "desktop/url.hpp"
#include "quorvale/build_config.hpp"

#include <iostream>
#include <memory>
#include <optional>
#include <vector>

namespace desktop::gtk {

namespace {

struct Ask {
  std::vector<PermissionKind> kinds;
  PermissionAsk words;
};

// What a request asks for; nothing for requests the window leaves to WebKit (which denies them).
std::optional<Ask> ask_of(WebKitPermissionRequest* request) {
  if (WEBKIT_IS_NOTIFICATION_PERMISSION_REQUEST(request))
    return Ask{{PermissionKind::notifications}, PermissionAsk::notifications};
  if (!WEBKIT_IS_USER_MEDIA_PERMISSION_REQUEST(request)) return std::nullopt;
  auto* media = WEBKIT_USER_MEDIA_PERMISSION_REQUEST(request);
  if (webkit_user_media_permission_is_for_display_device(media))
    return Ask{{PermissionKind::screen}, PermissionAsk::screen};
  const bool audio = webkit_user_media_permission_is_for_audio_device(media);
  const bool video = webkit_user_media_permission_is_for_video_device(media);
  if (audio && video)
    return Ask{{PermissionKind::microphone, PermissionKind::camera}, PermissionAsk::microphone_and_camera};
  if (audio) return Ask{{PermissionKind::microphone}, PermissionAsk::microphone};
  if (video) return Ask{{PermissionKind::camera}, PermissionAsk::camera};
  return std::nullopt;
}

// The window's top-level page is on the window's own origin.
bool shows_own_origin(const ShellWindow& window) {
  const char* uri = webkit_web_view_get_uri(window.view);
  return uri && is_same_origin(uri, window.trusted_origin);
}

// All kinds allowed, any blocked, or not all answered yet.
std::optional<bool> remembered(PermissionDecisions& decisions, const std::string& origin,
                               const std::vector<PermissionKind>& kinds) {
  bool all_allowed = true;
  for (const auto kind : kinds) {
    const auto answer = decisions.decision(origin, kind);
    if (answer == false) return false;
    if (!answer) all_allowed = false;
  }
  if (all_allowed) return true;
  return std::nullopt;
}

struct Prompt {
  GtkShell* shell;
  GObjectPtr<WebKitPermissionRequest> request;
  std::string origin;
  std::vector<PermissionKind> kinds;
};

void answer_prompt(GtkDialog* dialog, int response, Prompt* prompt) {
  const bool answered = response == GTK_RESPONSE_ACCEPT || response == GTK_RESPONSE_REJECT;
  const bool allowed = response == GTK_RESPONSE_ACCEPT;
  g_debug("permission prompt answered: %s", answered ? (allowed ? "allow" : "block") : "closed");
  if (answered) {
    auto remembered = prompt->shell->web_app().decisions().remember(prompt->origin, prompt->kinds, allowed);
    if (!remembered) std::cerr << "Quorvale could not save the permission decision: " << remembered.error() << std::endl;
  }
  // Closing the prompt without an answer blocks this request only; the next one asks again.
  if (allowed) webkit_permission_request_allow(prompt->request.get());
  else webkit_permission_request_deny(prompt->request.get());
  gtk_widget_destroy(GTK_WIDGET(dialog));
}

void on_prompt_response(GtkDialog* dialog, int response, Prompt* prompt) {
  guarded("permission prompt answer", [&] { answer_prompt(dialog, response, prompt); });
}

void show_prompt(ShellWindow& window, WebKitPermissionRequest* request, Ask ask) {
  const auto url = parse_url(window.trusted_origin);
  const std::string language = client_language(window.language, g_get_language_names()[0]);
  const auto texts = permission_prompt_texts(language, url ? url->host : window.trusted_origin, ask.words);

  GtkWidget* dialog = gtk_message_dialog_new(window.window, GTK_DIALOG_DESTROY_WITH_PARENT, GTK_MESSAGE_QUESTION,
                                             GTK_BUTTONS_NONE, "%s", texts.message.c_str());
  gtk_window_set_title(GTK_WINDOW(dialog), std::string(build::product_name).c_str());
  gtk_dialog_add_button(GTK_DIALOG(dialog), ("_" + texts.block).c_str(), GTK_RESPONSE_REJECT);
  gtk_dialog_add_button(GTK_DIALOG(dialog), ("_" + texts.allow).c_str(), GTK_RESPONSE_ACCEPT);
  auto* prompt = new Prompt{window.shell, GObjectPtr<WebKitPermissionRequest>::ref(request), window.trusted_origin,
                            std::move(ask.kinds)};
  // The prompt goes with its window; a request never answered is denied when released.
  g_signal_connect_data(dialog, "response", G_CALLBACK(on_prompt_response), prompt,
                        [](gpointer data, GClosure*) { delete static_cast<Prompt*>(data); }, G_CONNECT_DEFAULT);
  g_debug("window %s: permission prompt: %s", window.label.c_str(), texts.message.c_str());
  // Not modal and never run in a loop of its own: the page goes on working while the user decides.
  gtk_window_present(GTK_WINDOW(dialog));
}

gboolean decide_permission(WebKitPermissionRequest* request, ShellWindow* window) {
  auto ask = ask_of(request);
  if (!ask) return FALSE;
  if (!shows_own_origin(*window)) {
    g_debug("window %s: permission request of another origin denied", window->label.c_str());
    webkit_permission_request_deny(request);
    return TRUE;
  }
  const auto answer = remembered(window->shell->web_app().decisions(), window->trusted_origin, ask->kinds);
  if (answer) {
    if (*answer) webkit_permission_request_allow(request);
    else webkit_permission_request_deny(request);
    return TRUE;
  }
  show_prompt(*window, request, std::move(*ask));
  return TRUE;
}

gboolean on_permission_request(WebKitWebView*, WebKitPermissionRequest* request, ShellWindow* window) {
  const auto handled = guarded("permission request", std::optional<gboolean>(),
                               [&] { return std::optional<gboolean>(decide_permission(request, window)); });
  if (handled) return *handled;
  // A request that could not be decided is denied.
  webkit_permission_request_deny(request);
  return TRUE;
}

gboolean answer_permission_query(WebKitPermissionStateQuery* query, ShellWindow* window) {
  const auto kind = permission_kind_named(webkit_permission_state_query_get_name(query));
  if (!kind) return FALSE;
  std::unique_ptr<char, decltype(&g_free)> origin(
      webkit_security_origin_to_string(webkit_permission_state_query_get_security_origin(query)), g_free);
  auto state = WEBKIT_PERMISSION_STATE_DENIED;
  if (origin && is_same_origin(origin.get(), window->trusted_origin) && shows_own_origin(*window)) {
    const auto answer = window->shell->web_app().decisions().decision(window->trusted_origin, *kind);
    state = !answer ? WEBKIT_PERMISSION_STATE_PROMPT
                    : (*answer ? WEBKIT_PERMISSION_STATE_GRANTED : WEBKIT_PERMISSION_STATE_DENIED);
  }
  webkit_permission_state_query_finish(query, state);
  return TRUE;
}

gboolean on_query_permission_state(WebKitWebView*, WebKitPermissionStateQuery* query, ShellWindow* window) {
  // Without an answer WebKit gives its own, which never grants anything.
  return guarded("permission state query", FALSE, [&] { return answer_permission_query(query, window); });
}

void initialize_notification_permissions(WebKitWebContext* context, WebAppServices* services) {
  const auto list = [](const std::vector<std::string>& origins) {
    GList* list = nullptr;
    for (const auto& origin : origins) list = g_list_prepend(list, webkit_security_origin_new_for_uri(origin.c_str()));
    return list;
  };
  GList* allowed = list(services->decisions().origins(PermissionKind::notifications, true));
  GList* blocked = list(services->decisions().origins(PermissionKind::notifications, false));
  webkit_web_context_initialize_notification_permissions(context, allowed, blocked);
  g_list_free_full(allowed, reinterpret_cast<GDestroyNotify>(webkit_security_origin_unref));
  g_list_free_full(blocked, reinterpret_cast<GDestroyNotify>(webkit_security_origin_unref));
}

void on_initialize_notification_permissions(WebKitWebContext* context, WebAppServices* services) {
  guarded("notification permissions", [&] { initialize_notification_permissions(context, services); });
}

} // namespace

void connect_permission_signals(ShellWindow& window) {
  g_signal_connect(window.view, "permission-request", G_CALLBACK(on_permission_request), &window);
  g_signal_connect(window.view, "query-permission-state", G_CALLBACK(on_query_permission_state), &window);
}

void connect_notification_permissions(WebAppServices& services) {
  g_signal_connect(services.context(), "initialize-notification-permissions",
                   G_CALLBACK(on_initialize_notification_permissions), &services);
}

} // namespace desktop::gtk
