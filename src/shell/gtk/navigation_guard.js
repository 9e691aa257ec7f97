// The navigation guard of a window on a web application, run in the shell's own script world of its
// top-level page, before the page's scripts. A navigation of the page to a destination outside the
// page's own origin, or to one that carries a user name or password, is stopped here, before any
// request, and handed to the window, which decides it by its rule (and opens what its rule sends to
// the browser there). Navigations that stay on the page's origin, downloads, history steps and
// loads of the page's frames go on as before, to the decisions WebKit asks of the window.
(function () {
  'use strict';
  // Without the Navigation API the window decides by the top-level page's response.
  if (typeof navigation === 'undefined') return;
  const handler = window.webkit.messageHandlers.quorvaleNavigation;
  const origin = location.origin;

  // Registered for capture before any page script runs: the page's own listeners come after it.
  navigation.addEventListener('navigate', (event) => {
    if (!event.cancelable || event.destination.sameDocument || typeof event.downloadRequest === 'string') return;
    if (event.navigationType === 'traverse') return;
    let target;
    try {
      target = new URL(event.destination.url);
    } catch {
      return;
    }
    if (target.origin === origin && target.username === '' && target.password === '') return;
    event.preventDefault();
    handler.postMessage({ url: event.destination.url, userInitiated: event.userInitiated === true });
  }, { capture: true });
})();
