// WebKit tells a web view's web process unresponsive through the view's `is-web-process-responsive`
// property (WebKit2-4.1.gir: "Whether the web process currently associated to the #WebKitWebView is
// responsive", since 2.34); its notify signal reports each change, which is what the core's rule
// is fed. The offer is a dialog like the permission prompt: not modal, never in a loop of its own.
#include "shell/gtk/responsiveness.hpp"

#include "shell/callback_barrier.hpp"

#include "desktop/spelling.hpp"
#include "desktop/unresponsive_page.hpp"
#include "quorvale/build_config.hpp"

#include <memory>
#include <string>
#include <utility>

namespace desktop::gtk {

struct Responsiveness {
  explicit Responsiveness(ShellWindow& window);
  ~Responsiveness() {
    if (dialog) gtk_widget_destroy(forget_dialog());
  }
  // The dialog, no longer watched for its end.
  GtkWidget* forget_dialog() {
    g_object_remove_weak_pointer(G_OBJECT(dialog), reinterpret_cast<gpointer*>(&dialog));
    return std::exchange(dialog, nullptr);
  }

  void offer(unsigned number);
  void withdraw();
  void reload();

  ShellWindow& window;
  UnresponsivePage page;
  GtkWidget* dialog = nullptr; // the offer on screen; cleared by GTK when it goes
};

namespace {

struct Answer {
  std::weak_ptr<Responsiveness> watch;
  unsigned offer;
};

void answer_offer(GtkDialog* dialog, int response, Answer* answer) {
  // A dialog closed without an answer leaves the page to go on: as "Wait".
  const auto chosen = response == GTK_RESPONSE_ACCEPT ? UnresponsiveAnswer::reload : UnresponsiveAnswer::wait;
  g_debug("unresponsive page offer %u answered: %s", answer->offer,
          chosen == UnresponsiveAnswer::reload ? "reload" : "wait");
  const auto watch = answer->watch.lock();
  gtk_widget_destroy(GTK_WIDGET(dialog));
  if (watch) watch->page.answered(answer->offer, chosen);
}

void on_offer_response(GtkDialog* dialog, int response, Answer* answer) {
  guarded("unresponsive page answer", [&] { answer_offer(dialog, response, answer); });
}

void on_responsive_changed(WebKitWebView* view, GParamSpec*, ShellWindow* window) {
  guarded("unresponsive page report", [&] {
    if (!window->responsiveness) return;
    const bool responsive = webkit_web_view_get_is_web_process_responsive(view);
    g_debug("window %s: web process %s", window->label.c_str(), responsive ? "responsive again" : "unresponsive");
    if (responsive) window->responsiveness->page.responsive();
    else window->responsiveness->page.unresponsive();
  });
}

} // namespace

Responsiveness::Responsiveness(ShellWindow& window)
    : window(window),
      page(*window.shell, UnresponsiveReports::on_change,
           {[this](unsigned number) { offer(number); }, [this](unsigned) { withdraw(); }, [this] { reload(); }}) {}

void Responsiveness::offer(unsigned number) {
  withdraw();
  const auto texts = unresponsive_offer_texts(client_language(window.language, g_get_language_names()[0]));
  dialog = gtk_message_dialog_new(window.window, GTK_DIALOG_DESTROY_WITH_PARENT, GTK_MESSAGE_QUESTION,
                                  GTK_BUTTONS_NONE, "%s", texts.message.c_str());
  g_object_add_weak_pointer(G_OBJECT(dialog), reinterpret_cast<gpointer*>(&dialog));
  gtk_window_set_title(GTK_WINDOW(dialog), std::string(build::product_name).c_str());
  gtk_dialog_add_button(GTK_DIALOG(dialog), ("_" + texts.wait).c_str(), GTK_RESPONSE_REJECT);
  gtk_dialog_add_button(GTK_DIALOG(dialog), ("_" + texts.reload).c_str(), GTK_RESPONSE_ACCEPT);
  auto* answer = new Answer{window.responsiveness, number};
  g_signal_connect_data(dialog, "response", G_CALLBACK(on_offer_response), answer,
                        [](gpointer data, GClosure*) { delete static_cast<Answer*>(data); }, G_CONNECT_DEFAULT);
  g_debug("window %s: unresponsive page offer %u", window.label.c_str(), number);
  window.shell->report({"unresponsive-offer", window.label, texts.message});
  gtk_window_present(GTK_WINDOW(dialog));
}

void Responsiveness::withdraw() {
  if (!dialog) return;
  GtkWidget* shown = forget_dialog();
  g_debug("window %s: unresponsive page offer withdrawn", window.label.c_str());
  window.shell->report({"unresponsive-offer-withdrawn", window.label, {}});
  gtk_widget_destroy(shown);
}

void Responsiveness::reload() {
  // A process busy in a script never takes the reload: it is ended first, and the view loads its
  // page again in a new one (webkit_web_view_reload starts one for a view without a process).
  g_debug("window %s: ending the unresponsive web process and loading the page again", window.label.c_str());
  window.replacing_web_process = true;
  webkit_web_view_terminate_web_process(window.view);
  webkit_web_view_reload(window.view);
}

void connect_responsiveness(ShellWindow& window) {
  if (window.local) return;
  window.responsiveness = std::make_shared<Responsiveness>(window);
  g_signal_connect(window.view, "notify::is-web-process-responsive", G_CALLBACK(on_responsive_changed), &window);
}

} // namespace desktop::gtk
