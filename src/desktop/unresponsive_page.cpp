#include "desktop/unresponsive_page.hpp"

#include <array>
#include <utility>

namespace desktop {

namespace {

struct Texts {
  std::string_view language;
  std::string_view message, wait, reload;
};

constexpr std::array<Texts, 6> texts{{
    {"en", "The page is not responding. Wait for it, or reload it?", "Wait", "Reload"},
    {"de", "Die Seite reagiert nicht. Möchtest du warten oder sie neu laden?", "Warten", "Neu laden"},
    {"fr", "La page ne répond pas. Voulez-vous attendre ou la recharger ?", "Attendre", "Recharger"},
    {"es", "La página no responde. ¿Quieres esperar o volver a cargarla?", "Esperar", "Volver a cargar"},
    {"it", "La pagina non risponde. Vuoi attendere o ricaricarla?", "Attendi", "Ricarica"},
    {"ru", "Страница не отвечает. Подождать или перезагрузить её?", "Подождать", "Перезагрузить"},
}};

} // namespace

UnresponsiveOfferTexts unresponsive_offer_texts(std::string_view language) {
  const Texts* chosen = &texts[0];
  for (const auto& entry : texts)
    if (entry.language == language) chosen = &entry;
  return {std::string(chosen->message), std::string(chosen->wait), std::string(chosen->reload)};
}

struct UnresponsivePage::State {
  Shell& shell;
  UnresponsiveReports reports;
  Hooks hooks;
  bool unresponsive = false;
  // One spell of unresponsiveness: a wait started in an earlier one finds another number and ends
  // without effect.
  unsigned spell = 0;
  // The latest report, for reports that repeat: a silence timer finds a later one and ends without effect.
  unsigned report = 0;
  unsigned offers = 0;         // offers made so far; the latest one's number
  bool offer_shown = false;    // the latest offer is on screen, unanswered
  bool wait_over = false;      // reports that repeat: the next one brings the offer

  // After `delay`, the page still unresponsive in the same spell: offered. A page whose web view
  // repeats its reports is offered on the first report after the delay, its proof of still being
  // unresponsive (a report and then silence is a page that came back).
  static void offer_after(const std::shared_ptr<State>& state, std::chrono::seconds delay) {
    state->shell.run_after(delay, [weak = std::weak_ptr<State>(state), spell = state->spell] {
      const auto self = weak.lock();
      if (!self || !self->unresponsive || self->spell != spell) return;
      if (self->reports == UnresponsiveReports::repeated) self->wait_over = true;
      else self->offer();
    });
  }
  void offer() {
    if (offer_shown) return;
    offer_shown = true;
    hooks.offer(++offers);
  }
  void end_spell() {
    unresponsive = false;
    wait_over = false;
    ++spell;
  }
  void responsive() {
    if (!unresponsive) return;
    end_spell();
    if (std::exchange(offer_shown, false)) hooks.withdraw(offers);
  }
};

UnresponsivePage::UnresponsivePage(Shell& shell, UnresponsiveReports reports, Hooks hooks)
    : m_state(std::make_shared<State>(State{shell, reports, std::move(hooks)})) {}

UnresponsivePage::~UnresponsivePage() = default;

void UnresponsivePage::unresponsive() {
  State& state = *m_state;
  if (!state.unresponsive) {
    state.unresponsive = true;
    State::offer_after(m_state, unresponsive_offer_delay);
  }
  if (state.reports != UnresponsiveReports::repeated) return;
  if (std::exchange(state.wait_over, false)) state.offer();
  state.shell.run_after(unresponsive_report_silence,
                        [weak = std::weak_ptr<State>(m_state), report = ++state.report] {
                          const auto self = weak.lock();
                          if (self && self->report == report) self->responsive();
                        });
}

void UnresponsivePage::responsive() { m_state->responsive(); }

void UnresponsivePage::answered(unsigned offer, UnresponsiveAnswer answer) {
  State& state = *m_state;
  if (!state.offer_shown || offer != state.offers) return;
  state.offer_shown = false;
  if (answer == UnresponsiveAnswer::wait) {
    State::offer_after(m_state, unresponsive_wait_again);
    return;
  }
  // The page's process is replaced: the new one starts responsive, and a later hang is a new spell.
  state.end_spell();
  state.hooks.reload();
}

} // namespace desktop
