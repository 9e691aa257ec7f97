// Tells the window once, in the shell's own script world of a web application's page, that one of
// the page's text fields has the focus: the window loads its spelling dictionaries then, not at
// start. Registered before any page script runs; it reads nothing of the page but the focused
// element's kind, and says nothing more.
(function () {
  'use strict';
  const handler = window.webkit.messageHandlers.quorvaleEditing;
  // The input types WebKit checks the spelling of.
  const textTypes = new Set(['text', 'search', 'email', 'url']);

  function editable(element) {
    if (!element || element.nodeType !== 1) return false;
    if (element.isContentEditable) return true;
    const name = element.localName;
    if (name === 'textarea') return true;
    return name === 'input' && textTypes.has((element.getAttribute('type') || 'text').toLowerCase());
  }

  function tell() {
    window.removeEventListener('focusin', onFocus, true);
    window.removeEventListener('blur', onBlur, true);
    handler.postMessage('editing');
  }

  function onFocus(event) {
    if (editable(event.target)) tell();
  }

  // The focus went into a frame: an editor there (a blank or srcdoc frame, which this script does
  // not reach) may be what has it.
  function onBlur(event) {
    if (event.target !== window) return;
    const active = document.activeElement;
    if (active && (active.localName === 'iframe' || active.localName === 'frame')) tell();
  }

  window.addEventListener('focusin', onFocus, true);
  window.addEventListener('blur', onBlur, true);
})();
