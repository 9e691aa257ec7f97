'use strict';
// Service pages that the desktop window's end-to-end tests use: frames of every kind, ways off the
// service that no user asked for, permission requests and a text field to spell-check.

const PAGE_SCRIPT = '/desktop.js';

function page(title, body, attributes = '') {
  return `<!DOCTYPE html>
<html lang="en">
<head>
<meta charset="utf-8">
<title>${title} · Quorvale</title>
<link rel="icon" href="data:,">
<link rel="stylesheet" href="/style.css">
<script src="${PAGE_SCRIPT}" defer></script>
</head>
<body${attributes}>
<main class="page">
<h1>${title}</h1>
${body}
</main>
</body>
</html>
`;
}

const DESKTOP_PAGES = {
  '/frames': page('Frames', `
<iframe id="frame-other" src="https://example.org/player" title="Player"></iframe>
<iframe id="frame-srcdoc" srcdoc="&lt;p id=&quot;srcdoc&quot;&gt;Written by the page&lt;/p&gt;" title="Srcdoc"></iframe>
<iframe id="frame-blank" src="about:blank" title="Blank"></iframe>
<div id="made-frames"></div>
<p><a id="link-blob-download">A file the page made</a></p>`),
  '/script-out': page('Leaving', '<p>This page sends itself elsewhere.</p>', ' data-leave="https://example.org/scripted"'),
  '/permissions': page('Permissions', `
<iframe id="frame-asker" src="https://example.org/asker" title="Asker" width="400" height="200"></iframe>`),
  '/spelling': page('Spelling', '<textarea id="text" spellcheck="true" lang="en" rows="4" cols="40"></textarea>'),
  // An editor in a frame of the page's own, as rich-text editors make them.
  '/spelling-frame': page('Spelling', `
<iframe id="editor" title="Editor" width="400" height="120"
  srcdoc="&lt;textarea id=&quot;text&quot; spellcheck=&quot;true&quot; lang=&quot;en&quot; rows=&quot;4&quot; cols=&quot;40&quot;&gt;&lt;/textarea&gt;"></iframe>`),
};

// Answers the desktop pages and their script; false for every other address.
function handleDesktopPage(url, sendHtml, sendFile) {
  if (url.pathname === '/redirect-out') return sendFile(302, 'text/plain; charset=utf-8', 'Elsewhere\n', { Location: 'https://example.org/redirected' });
  if (Object.hasOwn(DESKTOP_PAGES, url.pathname)) return sendHtml(DESKTOP_PAGES[url.pathname]);
  return false;
}

module.exports = { handleDesktopPage, DESKTOP_SCRIPT: PAGE_SCRIPT };
