// The bridge relay, run in the shell's isolated script world of the local pages: page scripts
// cannot see it or the native handler it posts to. It forwards each call unchanged; a call the
// native side drops gets no reply event, so its promise never settles.
(function () {
  'use strict';
  const handler = window.webkit.messageHandlers.quorvale;

  function reply(id, ok, value) {
    window.dispatchEvent(new CustomEvent('quorvale-bridge-reply', { detail: JSON.stringify({ id, ok, value }) }));
  }

  window.addEventListener('quorvale-bridge-call', (event) => {
    if (typeof event.detail !== 'string') return;
    let id;
    try {
      id = JSON.parse(event.detail).id;
    } catch {
      return;
    }
    handler.postMessage(event.detail).then(
      (value) => {
        if (typeof value === 'string') reply(id, true, value);
      },
      (error) => reply(id, false, error.message),
    );
  });
})();
