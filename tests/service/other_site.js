'use strict';
// Another site than the service (example.org in the tests' namespaces): what the service embeds in
// its frames and where its pages lead off the service.

const fs = require('node:fs');
const path = require('node:path');

const ASKER_SCRIPT = fs.readFileSync(path.join(__dirname, 'public', 'other', 'asker.js'));

function page(title, body, script) {
  return `<!DOCTYPE html>
<html lang="en">
<head><meta charset="utf-8"><title>${title}</title><link rel="icon" href="data:,">${script ? `<script src="${script}" defer></script>` : ''}</head>
<body><h1>${title}</h1>${body}</body>
</html>
`;
}

const PAGES = {
  '/player': page('A player elsewhere', '<p id="player">Playing.</p><a id="player-link" href="https://example.org/watch">Watch elsewhere</a>'),
  // Asks for what only the service may ask for, when its button is pressed, and tells its parent.
  '/asker': page('A frame that asks', '<button type="button" id="ask" style="width:300px;height:80px">Ask</button>', '/asker.js'),
};

function handleOtherSite(req, res, url) {
  if (url.pathname === '/asker.js') {
    res.writeHead(200, { 'Content-Type': 'text/javascript; charset=utf-8' });
    return res.end(ASKER_SCRIPT);
  }
  res.writeHead(200, { 'Content-Type': 'text/html; charset=utf-8', 'Cache-Control': 'no-store' });
  return res.end(PAGES[url.pathname] || page('Elsewhere', `<p>A page of another site: ${url.pathname.replace(/[^a-z0-9/-]/gi, '')}</p>`));
}

module.exports = { handleOtherSite, OTHER_HOST: 'example.org' };
