// The bridge relay in the Windows web view: each call goes to the native side as a web message,
// each reply comes back as one and is handed to the bridge object. A call the native side drops
// gets no reply, so its promise never settles.
(function () {
  'use strict';
  const webview = window.chrome && window.chrome.webview;
  if (!webview) return;

  window.addEventListener('quorvale-bridge-call', (event) => {
    if (typeof event.detail === 'string') webview.postMessage(event.detail);
  });
  webview.addEventListener('message', (event) => {
    if (typeof event.data !== 'string') return;
    window.dispatchEvent(new CustomEvent('quorvale-bridge-reply', { detail: event.data }));
  });
})();
