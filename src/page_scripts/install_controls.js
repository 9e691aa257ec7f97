// The client is already installed: remove the service's offers to install
// itself as an application, now and whenever they appear later.
(() => {
  'use strict';

  const SERVICE_ORIGIN = '@QUORVALE_SERVICE_ORIGIN@';

  if (location.origin !== SERVICE_ORIGIN || window.top !== window) {
    return;
  }

  const INSTALL_CONTROLS = [
    '[data-install-quorvale]',
    '.auth-install',
    '#install-dialog',
    '#alert-install-line',
    '[data-i18n="install.button"]',
    '[data-i18n="install.installedButton"]',
  ].join(', ');
  const LINKS = 'a[href]';
  const WATCHED_ATTRIBUTES = ['data-install-quorvale', 'data-i18n', 'class', 'id', 'href'];

  function isInstallLink(link) {
    let target;
    try {
      target = new URL(link.getAttribute('href'), location.href);
    } catch {
      return false;
    }
    return target.origin === location.origin && target.searchParams.has('install');
  }

  // The rule looks only at an element's own attributes.
  function isInstallControl(element) {
    return element.matches(INSTALL_CONTROLS) || (element.matches(LINKS) && isInstallLink(element));
  }

  // Removes the install controls in a subtree: the node itself and what is inside it.
  function removeInstallControls(node) {
    const isElement = node.nodeType === Node.ELEMENT_NODE;
    if (!isElement && node.nodeType !== Node.DOCUMENT_NODE) {
      return;
    }
    if (isElement && isInstallControl(node)) {
      node.remove();
      return;
    }
    for (const control of node.querySelectorAll(INSTALL_CONTROLS)) {
      control.remove();
    }
    for (const link of node.querySelectorAll(LINKS)) {
      if (isInstallLink(link)) {
        link.remove();
      }
    }
  }

  removeInstallControls(document);

  // The document element may not exist yet at this point, so the document
  // itself is watched. A changed attribute can only turn its own element into
  // an install control, so only that element is looked at; added subtrees are
  // looked at as a whole. A busy page (a class toggled on <body>, messages
  // arriving) so costs no scans of the whole document.
  new MutationObserver((records) => {
    for (const record of records) {
      if (record.type === 'attributes') {
        if (record.target.isConnected && isInstallControl(record.target)) {
          record.target.remove();
        }
      } else {
        for (const node of record.addedNodes) {
          if (node.isConnected) {
            removeInstallControls(node);
          }
        }
      }
    }
  }).observe(document, {
    childList: true,
    subtree: true,
    attributes: true,
    attributeFilter: WATCHED_ATTRIBUTES,
  });

  window.addEventListener('beforeinstallprompt', (event) => {
    event.preventDefault();
    event.stopImmediatePropagation();
  }, true);
})();
