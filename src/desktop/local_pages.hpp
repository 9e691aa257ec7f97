// The local pages (the launcher, the downloads window, the update prompt) share one web process,
// which costs as much memory as the service's own. It lives only while a local window is needed:
// once the service has opened and no local window shows anything, the launcher and the downloads
// window are let go, and each is made again when it is next needed. The rule is kept here, once
// for both platforms; a backend only makes and closes windows as it is asked to.
//
// What no observer can tell apart from a window that stayed:
// - status events published while the downloads page is gone or (re)loading are queued and
//   delivered, in order, once the page says it is ready (`downloads_ready`); the first one makes
//   the window again, as it was built the first time (hidden, no focus, no taskbar button, owned by
//   the service window);
// - the launcher is needed again only when a later window fails (the backend says so): a remade
//   start page connects on load, which is the retry;
// - the close rules hold for every window that exists; the update prompt is made by the update
//   check, as before.
#pragma once

#include "desktop/shell.hpp"

#include <set>
#include <string>
#include <string_view>

namespace desktop {

class Application;

// UI thread only (window hooks, commands but `connect`, the shell's timers and close requests).
class LocalPages {
public:
  // A page of the service has finished loading in the service window, which has hidden the launcher.
  void service_loaded(Application& app);
  // The downloads window has been shown by a delivery, or hidden by its page or its close button.
  void downloads_shown(Application& app, bool shown);
  // Every close request, of every window, comes here: closes the client asked for itself let the
  // window go; all others follow the close policy.
  CloseDecision close_requested(Application& app, std::string_view label);
  // A status event is queued for a downloads page that is not ready: the window is made again
  // when it is gone. The caller may hold the downloads registry's lock.
  void downloads_needed(Application& app);
  // A window made after a successful connect has failed and gone (its web view could not be made):
  // the start page shows the failure with its retry, and stays until the user retries or closes it.
  void window_failed(Application& app);
  // A connect has answered: a window failure that came meanwhile is shown now.
  void connect_answered(Application& app);
  // The start page is needed again: made as at start when it was let go.
  void start_page_needed(Application& app);
  // The client has asked this window to close to let it go; its page is as good as gone.
  bool letting_go(std::string_view label) const;
  // Nothing is let go in this run (QUORVALE_KEEP_LOCAL_PAGES=1: for tests of the windows themselves).
  void keep_for_the_whole_run() { m_keep = true; }

private:
  void let_go_when_idle(Application& app);
  void let_go_if_idle(Application& app);
  void remake_after_let_go(Application& app, std::string_view label);

  bool m_keep = false;
  bool m_service_loaded = false;  // since the last time the start page was needed
  bool m_downloads_shown = false;
  bool m_start_page_wanted = false; // asked for while the launcher was still being let go
  bool m_failure_pending = false;   // a window failed while a connect had not answered
  // Windows whose close the client has asked for to let them go, until that close request arrives.
  std::set<std::string, std::less<>> m_letting_go;
};

} // namespace desktop
