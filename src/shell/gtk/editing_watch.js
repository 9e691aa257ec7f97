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

  function onFocus(event) {
    if (!editable(event.target)) return;
    window.removeEventListener('focusin', onFocus, true);
    handler.postMessage('editing');
  }
  window.addEventListener('focusin', onFocus, true);
})();
