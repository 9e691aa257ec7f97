'use strict';
// A service page that embeds frames of every kind (another site's, the service's own, blank,
// srcdoc, data: and blob:), each with links and forms that navigate the frame itself, its sibling
// by name, or the top-level page, for the tests that a frame's own navigations stay in the frame and
// top-level ones are decided before their requests. Every page under /embed/ on the other site tells
// the service page it has loaded, with its path and the method it was asked with.

const OTHER = 'https://example.org/embed';
// Rows of the other site's frame, 40 px each from its top, in this order.
const OTHER_ROWS = ['own-link', 'own-form', 'top-link', 'top-form', 'top-script', 'sibling-link', 'top-http'];
// Plain HTTP (on the tests' port 80): a request without Sec-Fetch headers.
const TOP_HTTP = 'http://example.org/embed/top-http#step';
const ROW_HEIGHT = 40;

function escapeHtml(text) {
  return String(text).replace(/[&<>"']/g, (c) => `&#${c.charCodeAt(0)};`);
}

const rowStyle = `display:block;box-sizing:border-box;margin:0;width:380px;height:${ROW_HEIGHT}px`;

// The other site's framed page: tells its parent what loaded, and offers the rows above.
function otherPage(pathname, method, { rows = false } = {}) {
  const body = rows ? `
<a id="own-link" href="${OTHER}/next" style="${rowStyle}">Next step</a>
<form id="own-form" method="post" action="${OTHER}/pay" style="margin:0"><input type="hidden" name="card" value="4242 4242">
<button id="own-submit" style="${rowStyle}">Pay</button></form>
<a id="top-link" href="${OTHER}/top-link" target="_top" style="${rowStyle}">Leave by a link</a>
<form id="top-form" method="post" action="${OTHER}/top-form" target="_top" style="margin:0"><input type="hidden" name="field" value="sent">
<button style="${rowStyle}">Leave by a form</button></form>
<button type="button" id="top-script" style="${rowStyle}">Leave by a script</button>
<a id="sibling-link" href="${OTHER}/by-name" target="sibling" style="${rowStyle}">In the other frame</a>
<a id="top-http" href="${TOP_HTTP}" target="_top" style="${rowStyle}">Leave over plain HTTP</a>` : '<p>Loaded.</p>';
  return `<!DOCTYPE html>
<html lang="en">
<head><meta charset="utf-8"><title>Embedded</title><script src="${OTHER}/frame.js" defer></script></head>
<body style="margin:0" data-loaded="${escapeHtml(`${method} ${pathname}`)}">${body}</body>
</html>
`;
}

const FRAME_SCRIPT = `'use strict';
const button = document.getElementById('top-script');
if (button) button.addEventListener('click', () => { top.location.href = ${JSON.stringify(`${OTHER}/top-script`)}; });
parent.postMessage(document.body.dataset.loaded, '*');
`;

// The service's page with its frames; the frames of its own origin are filled by its script.
const SERVICE_SCRIPT = `'use strict';
window.frameReports = [];
window.addEventListener('message', (event) => window.frameReports.push(event.data));
const link = (id, href) => '<a id="' + id + '" href="' + href + '">' + id + '</a>';
const blank = document.getElementById('frame-blank').contentDocument;
blank.body.innerHTML = link('blank-link', ${JSON.stringify(`${OTHER}/from-blank`)});
const made = new Blob(['<!DOCTYPE html><body>' + link('blob-link', ${JSON.stringify(`${OTHER}/from-blob`)}) + '</body>'],
  { type: 'text/html' });
document.getElementById('frame-blob').src = URL.createObjectURL(made);
`;

function servicePage() {
  const srcdoc = `<a id="srcdoc-link" href="${OTHER}/from-srcdoc">srcdoc-link</a>`;
  const data = `<a id="data-link" href="${OTHER}/from-data" style="display:block;width:300px;height:60px">data-link</a>`;
  return `<!DOCTYPE html>
<html lang="en">
<head><meta charset="utf-8"><title>Embeds · Quorvale</title><link rel="icon" href="data:,">
<script src="/embed/page.js" defer></script></head>
<body style="margin:0">
<iframe id="frame-other" src="${OTHER}/start" title="Another site" style="border:0;width:400px;height:${OTHER_ROWS.length * ROW_HEIGHT}px"></iframe>
<iframe id="frame-sibling" name="sibling" src="${OTHER}/sibling" title="Another site again" style="border:0;width:300px;height:60px"></iframe>
<iframe id="frame-data" src="data:text/html,${encodeURIComponent(data)}" title="Data" style="border:0;width:300px;height:60px"></iframe>
<iframe id="frame-same" src="/embed/own" title="The service's own"></iframe>
<iframe id="frame-srcdoc" srcdoc="${escapeHtml(srcdoc)}" title="Written by the page"></iframe>
<iframe id="frame-blank" title="Blank"></iframe>
<iframe id="frame-blob" title="Made by the page"></iframe>
</body>
</html>
`;
}

function ownFramePage() {
  return `<!DOCTYPE html>
<html lang="en"><head><meta charset="utf-8"><title>The service's frame</title></head>
<body><a id="own-link" href="${OTHER}/from-own">own-link</a>
<a id="away-link" href="/embed/away">away-link</a>
<form id="own-form" method="post" action="${OTHER}/from-own-form"><input type="hidden" name="name" value="Ada"></form></body>
</html>
`;
}

// Answers the pages above; false for every other address.
function handleEmbedCase(req, res, url, host) {
  if (!url.pathname.startsWith('/embed/')) return false;
  const send = (status, type, body, headers = {}) => {
    res.writeHead(status, { 'Content-Type': type, 'Cache-Control': 'no-store', ...headers });
    res.end(body);
    return true;
  };
  const html = (body) => send(200, 'text/html; charset=utf-8', body);
  const script = (body) => send(200, 'text/javascript; charset=utf-8', body);
  if (host === 'example.org') {
    if (url.pathname === '/embed/frame.js') return script(FRAME_SCRIPT);
    return html(otherPage(url.pathname, req.method, { rows: url.pathname === '/embed/start' }));
  }
  if (host !== 'quorvale.app') return false;
  if (url.pathname === '/embed/page.js') return script(SERVICE_SCRIPT);
  if (url.pathname === '/embed/frames') return html(servicePage());
  if (url.pathname === '/embed/own') return html(ownFramePage());
  // A server redirect off the service, followed by whichever frame asked.
  if (url.pathname === '/embed/away') return send(302, 'text/plain; charset=utf-8', 'Elsewhere\n', { Location: `${OTHER}/redirected` });
  return false;
}

module.exports = { handleEmbedCase, OTHER, OTHER_ROWS, ROW_HEIGHT, TOP_HTTP };
