#include "desktop/retry.hpp"

#include "desktop/url.hpp"

#include <algorithm>
#include <random>
#include <utility>

namespace desktop {

double random_fraction() {
  thread_local std::mt19937 generator{std::random_device{}()};
  return std::uniform_real_distribution<double>(0.0, 1.0)(generator);
}

std::optional<RetrySchedule::Clock::time_point> RetrySchedule::error_page_shown(ErrorPageCause cause,
                                                                                Clock::time_point now) {
  if (cause != ErrorPageCause::unreachable) {
    // An answer of the service, or a page that crashes as it loads, would only come back the same.
    m_due.reset();
    m_failures = 0;
    return std::nullopt;
  }
  const auto wait = retry_waits[std::min(m_failures, retry_waits.size() - 1)];
  ++m_failures;
  const double fraction = m_spread ? std::clamp(m_spread(), 0.0, 1.0) : 0.0;
  const auto shortened = std::chrono::duration_cast<Clock::duration>(
      std::chrono::duration<double>(wait) * (1.0 - retry_spread * fraction));
  m_due = now + shortened;
  return m_due;
}

void RetrySchedule::attempt_started(Clock::time_point now, bool own) {
  m_due.reset();
  m_last_attempt = now;
  if (!own) m_failures = 0;
}

void RetrySchedule::service_loaded() {
  m_due.reset();
  m_failures = 0;
}

std::optional<RetrySchedule::Clock::time_point> RetrySchedule::system_event(Clock::time_point now) {
  if (!m_due) return std::nullopt;
  m_failures = 0;
  const auto earliest = m_last_attempt ? std::max(now, *m_last_attempt + retry_min_gap) : now;
  m_due = std::min(*m_due, earliest);
  return m_due;
}

std::optional<std::chrono::seconds> WindowRetry::error_page_shown(Shell& shell, const ErrorPage& page) {
  m_address = std::string(page.retry_address);
  m_own_load = false;
  const auto now = m_now();
  const auto due = m_schedule.error_page_shown(page.cause, now);
  if (!due) {
    ++m_generation;
    return std::nullopt;
  }
  arm(shell);
  return std::chrono::ceil<std::chrono::seconds>(*due - now);
}

void WindowRetry::page_load(LoadEvent event, std::string_view address) {
  // The shell's own pages are not the service; a load of the service, whoever began it, ends what
  // was waiting.
  if (!is_service_url(address)) return;
  ++m_generation;
  if (event == LoadEvent::started) m_schedule.attempt_started(m_now(), std::exchange(m_own_load, false));
  else m_schedule.service_loaded();
}

void WindowRetry::system_event(Shell& shell, SystemEvent) {
  if (m_schedule.system_event(m_now())) arm(shell);
}

void WindowRetry::arm(Shell& shell) {
  const auto next = m_schedule.next_attempt();
  if (!next) return;
  const std::uint64_t generation = ++m_generation;
  const auto delay = std::max(std::chrono::milliseconds{0}, std::chrono::ceil<std::chrono::milliseconds>(*next - m_now()));
  shell.run_after(delay, [this, &shell, generation] { timer_fired(shell, generation); });
}

void WindowRetry::timer_fired(Shell& shell, std::uint64_t generation) {
  if (generation != m_generation) return;
  const auto now = m_now();
  if (!m_schedule.due(now)) {
    arm(shell); // a timer that ran early
    return;
  }
  m_schedule.attempt_started(now, true);
  ++m_generation;
  m_own_load = true;
  // The same load the error page's "Try again" makes: the service window's policies, its page
  // scripts and the update check treat it alike.
  if (!shell.navigate(m_label, m_address)) m_own_load = false;
}

} // namespace desktop
