// WebView2 raises ProcessFailed with COREWEBVIEW2_PROCESS_FAILED_KIND_RENDER_PROCESS_UNRESPONSIVE
// while the page's renderer does not answer, and again every few seconds until it does; it sends
// nothing once the renderer is back (the ProcessFailed event's remarks and the
// CoreWebView2ProcessFailedKind reference, which also suggests offering the user to keep waiting or to
// reload). So the rule is fed repeated reports, and a silence ends the spell.
#include "shell/win32/responsiveness.hpp"

#include "desktop/spelling.hpp"
#include "desktop/unresponsive_page.hpp"
#include "shell/win32/permission_prompt.hpp"
#include "shell/win32/permissions.hpp"

#include <memory>
#include <string>
#include <utility>

namespace desktop::win32 {

struct Responsiveness {
  explicit Responsiveness(ShellWindow& window);
  ~Responsiveness() {
    if (prompt) DestroyWindow(std::exchange(prompt, nullptr));
  }

  void offer(unsigned number);
  void show(unsigned number);
  void withdraw();

  Win32Shell* shell;
  std::string label;
  UnresponsivePage page;
  unsigned offered = 0;  // the offer the rule has made and not taken away, 0 for none
  HWND prompt = nullptr; // its prompt on screen
  std::weak_ptr<Responsiveness> self;
};

Responsiveness::Responsiveness(ShellWindow& window)
    : shell(window.shell), label(window.label),
      page(*window.shell, UnresponsiveReports::repeated,
           {[this](unsigned number) { offer(number); }, [this](unsigned) { withdraw(); },
            [this] {
              // The user's answer comes from the prompt, outside every web view event.
              if (ShellWindow* window = shell->find(label); window && window->view) window->view->Reload();
            }}) {}

void Responsiveness::offer(unsigned number) {
  offered = number;
  // The rule offers from inside the web view's ProcessFailed event: the prompt is shown after it.
  shell->ui().post([watch = self, number] {
    if (auto alive = watch.lock(); alive && alive->offered == number) alive->show(number);
  });
}

void Responsiveness::show(unsigned number) {
  ShellWindow* window = shell->find(label);
  if (!window || !window->native) return;
  const auto texts = unresponsive_offer_texts(client_language(window->language, system_locale()));
  shell->report({"unresponsive-offer", label, texts.message});
  // The prompt's default button loads the page again; the other leaves it to go on.
  prompt = show_permission_prompt(window->native->handle(), {texts.message, texts.reload, texts.wait},
                                  [watch = self, number](std::optional<bool> reload) {
                                    const auto alive = watch.lock();
                                    if (!alive) return;
                                    alive->prompt = nullptr;
                                    // Closed without an answer: the page is left to go on, as "Wait".
                                    alive->page.answered(number, reload == true ? UnresponsiveAnswer::reload
                                                                                : UnresponsiveAnswer::wait);
                                  });
}

void Responsiveness::withdraw() {
  offered = 0;
  if (!prompt) return;
  shell->report({"unresponsive-offer-withdrawn", label, {}});
  // Its answer, called as it goes, finds the offer taken away and changes nothing.
  DestroyWindow(std::exchange(prompt, nullptr));
}

Status connect_responsiveness(ShellWindow& window) {
  if (window.local) return {};
  // A web view made again (after a lost browser process) starts with a new renderer and a new watch.
  window.responsiveness = std::make_shared<Responsiveness>(window);
  window.responsiveness->self = window.responsiveness;
  return {};
}

void page_unresponsive(ShellWindow& window) {
  if (window.responsiveness) window.responsiveness->page.unresponsive();
}

} // namespace desktop::win32
