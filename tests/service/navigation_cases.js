'use strict';
// Service pages that leave the service in every way a page can (its own script as it loads, a
// button's script, a link, a form, a server redirect, a frame of its own origin, a frame of another
// site), for the tests that the client decides where the window goes before any request is made.
// Every destination is on the tests' network and answers (another host, plain HTTP, another port,
// an address with a user name), so a request that was made shows in the request log.

const TARGETS = {
  'other-host': 'https://example.org/guard/other-host',
  http: 'http://quorvale.app/guard/http',
  port: 'https://quorvale.app:8443/guard/port',
  user: 'https://user@quorvale.app/guard/user',
};
// Ways a page leaves that the tests press or open in turn; each goes to TARGETS[name] + '/' + way.
const WAYS = ['script', 'button', 'link', 'form'];
// Where the redirect, the frame of the page's origin and the frame of another site lead. The other
// site's frame tries on its own as it loads (`unasked`), and on a click on its link or its button.
const REDIRECTED = 'https://example.org/guard/redirected';
const FROM_FRAME = 'https://example.org/guard/from-frame';
const FROM_OTHER_FRAME = {
  unasked: 'https://example.org/elsewhere/unasked',
  link: 'https://example.org/elsewhere/link',
  button: 'https://example.org/elsewhere/button',
};

const SCRIPT = `'use strict';
// Buttons that send the page elsewhere when pressed; a page that leaves on its own as it loads.
for (const button of document.querySelectorAll('button[data-target]')) {
  button.addEventListener('click', () => { location.href = button.dataset.target; });
}
if (document.body.dataset.leave) location.href = document.body.dataset.leave;
window.frameReports = [];
window.addEventListener('message', (event) => window.frameReports.push(event.data));
`;
// The other site's frame, which sends the service's page elsewhere as soon as it has loaded, and
// when its button is pressed; it tells its parent when it is ready.
const OTHER_FRAME_SCRIPT = `'use strict';
document.getElementById('top-button').addEventListener('click', () => {
  top.location.href = ${JSON.stringify(FROM_OTHER_FRAME.button)};
});
try {
  top.location.href = ${JSON.stringify(FROM_OTHER_FRAME.unasked)};
} catch {
  // refused outright
}
parent.postMessage('ready', '*');
`;
const OTHER_FRAME = `<!DOCTYPE html>
<html lang="en">
<head><meta charset="utf-8"><title>Elsewhere</title><script src="/guard/other-frame.js" defer></script></head>
<body style="margin:0">
<a id="top-link" target="_top" href="${FROM_OTHER_FRAME.link}" style="display:block;width:300px;height:80px">Leave by a link</a>
<button type="button" id="top-button" style="display:block;width:300px;height:80px">Leave by a script</button>
</body>
</html>
`;

function escapeHtml(text) {
  return String(text).replace(/[&<>"']/g, (c) => `&#${c.charCodeAt(0)};`);
}

function page(title, body, { script = '/guard/leave.js', attributes = '' } = {}) {
  return `<!DOCTYPE html>
<html lang="en">
<head><meta charset="utf-8"><title>${title} · Quorvale</title><link rel="icon" href="data:,">
<script src="${script}" defer></script></head>
<body${attributes}><h1>${title}</h1>
${body}
</body>
</html>
`;
}

function leavingPage() {
  const rows = Object.entries(TARGETS).map(([name, target]) => `<li>
<button type="button" id="button-${name}" data-target="${escapeHtml(`${target}/button`)}">${name}</button>
<a id="link-${name}" href="${escapeHtml(`${target}/link`)}">${name}</a>
<form id="form-${name}" method="post" action="${escapeHtml(`${target}/form`)}"><input name="field" value="sent"></form>
</li>`);
  return page('Leaving', `<ul>${rows.join('\n')}</ul>
<iframe id="frame-same" src="/guard/frame" title="A frame of the service"></iframe>`);
}

// Answers the pages above on the service and the other site's frame; false for every other address.
function handleNavigationCase(req, res, url, host) {
  const send = (status, type, body, headers = {}) => {
    res.writeHead(status, { 'Content-Type': type, 'Cache-Control': 'no-store', ...headers });
    res.end(body);
    return true;
  };
  const html = (body) => send(200, 'text/html; charset=utf-8', body);
  if (host === 'example.org') {
    if (url.pathname === '/guard/other-frame') return html(OTHER_FRAME);
    if (url.pathname === '/guard/other-frame.js') return send(200, 'text/javascript; charset=utf-8', OTHER_FRAME_SCRIPT);
    return false;
  }
  if (host !== 'quorvale.app' || req.method !== 'GET') return false;
  if (url.pathname === '/guard/leave.js') return send(200, 'text/javascript; charset=utf-8', SCRIPT);
  if (url.pathname === '/guard/leave') return html(leavingPage());
  if (url.pathname === '/guard/redirect') return send(302, 'text/plain; charset=utf-8', 'Elsewhere\n', { Location: REDIRECTED });
  if (url.pathname === '/guard/frame') {
    return html(page('A frame of the service', `<a id="top-link" target="_top" href="${FROM_FRAME}">Leave</a>`));
  }
  if (url.pathname === '/guard/other-frame-host') {
    return html(page('A frame elsewhere in the page', '<iframe id="frame-other" src="https://example.org/guard/other-frame" title="Elsewhere" width="400" height="200"></iframe>'));
  }
  const leaving = url.pathname.match(/^\/guard\/script\/([a-z-]+)$/);
  if (leaving && Object.hasOwn(TARGETS, leaving[1])) {
    return html(page('Leaving on its own', '<p>This page sends itself elsewhere.</p>',
      { attributes: ` data-leave="${escapeHtml(`${TARGETS[leaving[1]]}/script`)}"` }));
  }
  return false;
}

module.exports = { handleNavigationCase, TARGETS, WAYS, REDIRECTED, FROM_FRAME, FROM_OTHER_FRAME };
