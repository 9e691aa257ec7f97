/*
 * Sets up the web processes' extension from the client's side and carries on the exchange with it.
 * A context is given its rule once, and the signal handler passes that rule on whenever WebKit
 * initializes extensions. Later, a load the extension would turn away goes in two steps: a message
 * names the address, and the load starts only when the reply shows the permit is stored. The
 * refused-address prefix built here is both sent to the extension and used to recognize what comes
 * back.
 */
#include "shell/gtk/navigation_extension.hpp"

#include "desktop/config.hpp"
#include "desktop/platform.hpp"
#include "shell/callback_barrier.hpp"
#include "shell/gtk/gtk_shell.hpp"

#include <memory>
#include <system_error>

namespace desktop::gtk {

namespace {

// Must equal the name the extension compares with; it leaves a message of another name unhandled.
constexpr const char* permit_message = "quorvale-permit-top-level";
constexpr const char* library_name = "libquorvale_navigation_extension.so";

struct ExtensionRule {
  std::string folder;
  std::string allowed_origin;
};

void on_initialize(WebKitWebContext* context, ExtensionRule* rule) {
  webkit_web_context_set_web_extensions_directory(context, rule->folder.c_str());
  // The order counts: the extension unpacks the origin first, then the prefix.
  webkit_web_context_set_web_extensions_initialization_user_data(
      context, g_variant_new("(ss)", rule->allowed_origin.c_str(), refused_navigation_prefix().c_str()));
}

// Carries the label, not the window, because the window may close before the reply arrives.
struct Permit {
  GtkShell* shell;
  std::string label;
  std::string uri;
};

void on_permitted(GObject* view, GAsyncResult* result, gpointer data) {
  std::unique_ptr<Permit> permit(static_cast<Permit*>(data));
  GError* error = nullptr;
  WebKitUserMessage* reply = webkit_web_view_send_message_to_page_finish(WEBKIT_WEB_VIEW(view), result, &error);
  if (!reply) {
    g_debug("window %s: %s not loaded, its web process did not answer: %s", permit->label.c_str(),
            permit->uri.c_str(), error->message);
    g_error_free(error);
    return;
  }
  g_object_unref(reply);
  guarded("permitted load", [&] {
    // Looked up afresh; the view is compared too, since a new window could have taken the same
    // label.
    if (ShellWindow* window = permit->shell->find(permit->label); window && window->view == WEBKIT_WEB_VIEW(view))
      webkit_web_view_load_uri(window->view, permit->uri.c_str());
  });
}

} // namespace

std::optional<std::filesystem::path> find_navigation_extension() {
  const auto executable = platform::executable_path();
  if (!executable) return std::nullopt;
  const std::filesystem::path folder = executable->parent_path();
  for (const auto& candidate : {folder / QUORVALE_WEB_EXTENSIONS_FROM_EXECUTABLE, folder / "web-extensions"}) {
    std::error_code error;
    // With an error code, a missing folder counts as false instead of throwing, and the next
    // candidate is tried.
    if (std::filesystem::is_regular_file(candidate / library_name, error))
      return std::filesystem::weakly_canonical(candidate, error);
  }
  return std::nullopt;
}

void use_navigation_extension(WebKitWebContext* context, const std::filesystem::path& folder,
                              const std::string& allowed_origin) {
  // WebKit's sandbox shows the web processes only the system's folders and those it is given.
  webkit_web_context_add_path_to_sandbox(context, folder.c_str(), TRUE);
  auto* rule = new ExtensionRule{folder.string(), allowed_origin};
  // The connection owns the rule and deletes it when the handler goes away.
  g_signal_connect_data(context, "initialize-web-extensions", G_CALLBACK(on_initialize), rule,
                        [](gpointer data, GClosure*) { delete static_cast<ExtensionRule*>(data); },
                        GConnectFlags{});
}

std::string refused_navigation_prefix() { return local_page_url("refused-navigation") + "?to="; }

// Undoes the extension's escaping, so "%2F" after the prefix becomes "/". Another address, or a
// malformed escape, gives nothing.
std::optional<std::string> refused_navigation(const std::string& uri) {
  const std::string prefix = refused_navigation_prefix();
  if (uri.compare(0, prefix.size(), prefix) != 0) return std::nullopt;
  char* refused = g_uri_unescape_string(uri.c_str() + prefix.size(), nullptr);
  if (!refused) return std::nullopt;
  std::string text = refused;
  g_free(refused);
  return text;
}

void load_permitted(ShellWindow& window, const std::string& uri) {
  auto* permit = new Permit{window.shell, window.label, uri};
  webkit_web_view_send_message_to_page(window.view, webkit_user_message_new(permit_message, g_variant_new_string(uri.c_str())),
                                       nullptr, on_permitted, permit);
}

} // namespace desktop::gtk
