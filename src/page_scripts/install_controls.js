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

  function removeInstallControls(node) {
    const isElement = node.nodeType === Node.ELEMENT_NODE;
    if (!isElement && node.nodeType !== Node.DOCUMENT_NODE) {
      return;
    }
    if (isElement && node.matches(INSTALL_CONTROLS)) {
      node.remove();
      return;
    }
    for (const control of node.querySelectorAll(INSTALL_CONTROLS)) {
      control.remove();
    }
    const links = isElement && node.matches(LINKS) ? [node] : node.querySelectorAll(LINKS);
    for (const link of links) {
      if (isInstallLink(link)) {
        link.remove();
      }
    }
  }

  removeInstallControls(document);

  // The document element may not exist yet at this point, so the document
  // itself is watched.
  new MutationObserver((records) => {
    for (const record of records) {
      if (record.type === 'attributes') {
        removeInstallControls(record.target);
      } else {
        for (const node of record.addedNodes) {
          removeInstallControls(node);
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
