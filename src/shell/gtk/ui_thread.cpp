#include "shell/gtk/ui_thread.hpp"

namespace desktop::gtk {

namespace {

struct WakeSource {
  GSource source;
  UiThread* ui;
};

} // namespace

gboolean UiThread::dispatch(GSource* source, GSourceFunc, gpointer) {
  // Asleep again until the next wake-up; run_next asks for one itself while work is left.
  g_source_set_ready_time(source, -1);
  reinterpret_cast<WakeSource*>(source)->ui->run_next();
  return G_SOURCE_CONTINUE;
}

UiThread::UiThread() {
  static GSourceFuncs wake_functions = {nullptr, nullptr, dispatch, nullptr, nullptr, nullptr};
  m_wake = g_source_new(&wake_functions, sizeof(WakeSource));
  reinterpret_cast<WakeSource*>(m_wake)->ui = this;
  g_source_set_priority(m_wake, G_PRIORITY_DEFAULT);
  g_source_set_ready_time(m_wake, -1);
  g_source_attach(m_wake, nullptr);
}

UiThread::~UiThread() {
  // No wake-up is asked for after the stop: the source can go.
  stop();
  g_source_destroy(m_wake);
  g_source_unref(m_wake);
}

// Safe from any thread; the work runs on the UI thread, never on the caller's.
bool UiThread::wake() {
  g_source_set_ready_time(m_wake, 0);
  return true;
}

} // namespace desktop::gtk
