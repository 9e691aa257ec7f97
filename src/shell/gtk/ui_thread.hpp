// The GTK UI thread's queue: woken through a GLib source on the default main context.
#pragma once

#include "shell/ui_queue.hpp"

#include <glib.h>

namespace desktop::gtk {

class UiThread final : public UiQueue {
public:
  // Made on the UI thread, which runs the default main context.
  UiThread();
  ~UiThread() override;

private:
  bool wake() override;
  static gboolean dispatch(GSource* source, GSourceFunc, gpointer);

  GSource* m_wake = nullptr; // dispatched on the UI thread while the queue holds work
};

} // namespace desktop::gtk
