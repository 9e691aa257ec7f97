'use strict';
// The download site's pages, one per scenario. Each scenario is a page the client's update check may meet
// on the real site: a normal listing, a listing with nothing new, redirects and errors that carry a
// listing in their own body, pages at and just over the size the client reads, a page that is not valid
// UTF-8, one that never answers, and a large realistic page.
//
// Run directly (`node tests/service/download_pages.js SCENARIO`) it writes that scenario's body to stdout.

const crypto = require('node:crypto');

// The largest page the client scans, in bytes; one byte more and the page is not usable.
const LARGEST_PAGE = 2 * 1024 * 1024;

const HTML = 'text/html; charset=utf-8';

function installerName(version, arch = 'x64') {
  return `Quorvale_${version}_${arch}-setup.exe`;
}

function fileLink(name, text = name) {
  return `<a href="/files/${name}">${text}</a>`;
}

function document(title, head, body) {
  return `<!DOCTYPE html>
<html lang="en">
<head>
<meta charset="utf-8">
<meta name="viewport" content="width=device-width, initial-scale=1">
<title>${title}</title>
${head}
</head>
<body>
${body}
</body>
</html>
`;
}

const SITE_STYLE = `<style>
  body { font-family: system-ui, sans-serif; margin: 0 auto; max-width: 60rem; color: #1d2330; }
  .downloads li { margin: 0.4rem 0; }
  .size, .sha { color: #667; font-size: 0.85em; }
</style>`;

function listPage(title, versions) {
  const rows = versions.map((v) => `  <li>${fileLink(installerName(v))} <span class="size">(Windows, 64-bit)</span></li>`);
  return document(title, SITE_STYLE, `<main>
<h1>${title}</h1>
<ul class="downloads">
${rows.join('\n')}
</ul>
</main>`);
}

function newerPage() {
  const trap = installerName('8.8.8');
  const head = `<style>
  body { font-family: system-ui, sans-serif; margin: 0 auto; max-width: 60rem; }
  /* The staged build ${trap} stays hidden until its release. */
  a[href$="${trap}"] { display: none; }
</style>
<script>
  window.quorvaleStagedBuild = "${trap}";
</script>`;
  const body = `<header>
  <h1>Quorvale for Windows</h1>
  <p>Chat with your communities from the desktop · free for everyone.</p>
</header>
<!-- Staged for the next release: ${trap} -->
<main>
  <h2>Download</h2>
  <ul class="downloads">
    <li>${fileLink(installerName('0.6.0'))} <span class="size">84.1 MB</span></li>
    <li>${fileLink(installerName('0.10.0'))} <span class="size">86.3 MB</span></li>
    <li>${fileLink(installerName('0.9.9'))} <span class="size">86.0 MB</span></li>
  </ul>
  <h2>Previews</h2>
  <ul class="downloads">
    <li>${fileLink(installerName('0.11.0-beta'))} <span class="size">beta</span></li>
    <li>${fileLink(installerName('0.12.0', 'arm64'))} <span class="size">Windows on ARM</span></li>
  </ul>
  <p>Slow connection? Try the mirror: <a href="https://mirror.get.quorvale.app/${installerName('9.9.9')}">Download</a></p>
  <h2>Older releases</h2>
  <ul class="downloads">
    <li>${fileLink(installerName('0.5.7'))}</li>
    <li>${fileLink(installerName('0.5.6'))}</li>
  </ul>
</main>
<footer><p>© Quorvale. Checksums are published with every release.</p></footer>`;
  return document('Download Quorvale', head, body);
}

function notePage(title, text, version) {
  return document(title, SITE_STYLE, `<main>
<h1>${title}</h1>
<p>${text}</p>
<p>Latest build: ${installerName(version)}</p>
</main>`);
}

// A page of exactly `size` bytes: the listing near the start, filler paragraphs (with multi-byte
// characters, so the cut is tested on real UTF-8) and a comment that takes up the last few bytes.
function pageOfSize(size, version) {
  const head = `<!DOCTYPE html>
<html lang="en">
<head><meta charset="utf-8"><title>Download Quorvale</title></head>
<body>
<main>
<h1>Download</h1>
<p>${installerName(version)}</p>
`;
  const tail = '</main>\n</body>\n</html>\n';
  const filler = '<p>Release notes · Versionshinweise · Notes de version · Заметки о выпуске — 🎧 music, 💬 chat.</p>\n';
  const fixed = Buffer.byteLength(head) + Buffer.byteLength(tail);
  const fillerBytes = Buffer.byteLength(filler);
  const padOverhead = '<!---->'.length;
  const count = Math.floor((size - fixed - padOverhead) / fillerBytes);
  const pad = size - fixed - count * fillerBytes - padOverhead;
  const text = `${head}${filler.repeat(count)}<!--${' '.repeat(pad)}-->${tail}`;
  const bytes = Buffer.from(text, 'utf8');
  if (bytes.length !== size) throw new Error(`page of ${bytes.length} bytes, wanted ${size}`);
  return bytes;
}

function invalidUtf8Page() {
  const text = notePage('Download Quorvale', 'Windows installer, 64-bit.', '0.7.1');
  const cut = text.indexOf('</main>');
  // 0xC3 opens a two-byte sequence that 0x28 ("(") cannot continue.
  return Buffer.concat([
    Buffer.from(text.slice(0, cut), 'utf8'),
    Buffer.from([0x3c, 0x70, 0x3e, 0xc3, 0x28, 0x3c, 0x2f, 0x70, 0x3e, 0x0a]),
    Buffer.from(text.slice(cut), 'utf8'),
  ]);
}

// The release archive of the big page, newest first: 0.6.3 down to 0.0.0.
function* archiveVersions() {
  const newestPatch = [399, 399, 399, 399, 399, 7, 3];
  for (let minor = newestPatch.length - 1; minor >= 0; minor -= 1) {
    for (let patch = newestPatch[minor]; patch >= 0; patch -= 1) yield `0.${minor}.${patch}`;
  }
}

const BIG_PAGE_TARGET = 2_000_000;

// A realistic download page of about 2 MB (under the largest page the client scans) whose newest x64
// installer is 0.6.3: a long release archive with several files per release, checksums, scripts, styles
// and comments that name versions which must not count.
function bigDownloadPage() {
  const parts = [];
  let bytes = 0;
  const add = (text) => {
    parts.push(text);
    bytes += Buffer.byteLength(text);
  };
  add(`<!DOCTYPE html>
<html lang="en">
<head>
<meta charset="utf-8">
<title>Quorvale · all downloads</title>
${SITE_STYLE}
<script>
  window.quorvaleChannels = { nightly: "${installerName('9.0.0')}", canary: "${installerName('9.1.0')}" };
</script>
</head>
<body>
<header><h1>All Quorvale downloads</h1><p>Every release with its checksums · Alle Versionen · Toutes les versions</p></header>
<main>
<table class="downloads">
<thead><tr><th>Release</th><th>File</th><th>Platform</th><th>SHA-256</th><th>Size</th></tr></thead>
<tbody>
`);
  const end = `</tbody>
</table>
</main>
<footer><p>© Quorvale · <a href="/site/downloads">back to the download page</a></p></footer>
</body>
</html>
`;
  const endBytes = Buffer.byteLength(end);
  let index = 0;
  for (const version of archiveVersions()) {
    const files = [
      [installerName(version), 'Windows, 64-bit'],
      [installerName(version, 'arm64'), 'Windows on ARM'],
      [`Quorvale_${version}_x64_en-US.msi`, 'Windows, 64-bit (MSI)'],
      [`Quorvale_${version}_x64-portable.zip`, 'Windows, 64-bit (portable)'],
    ];
    let block = '';
    for (const [name, platform] of files) {
      const sha = crypto.createHash('sha256').update(name).digest('hex');
      const size = (80 + (index % 13) * 0.7).toFixed(1);
      block += `<tr><td>${version}</td><td>${fileLink(name)}</td><td>${platform}</td><td class="sha">${sha}</td><td class="size">${size} MB</td></tr>\n`;
    }
    if (index % 50 === 49) {
      block += `<!-- mirror sync ${index}: ${installerName(`9.${index}.0`)} -->
<script>window.quorvaleMirrorCheck = "${installerName(`9.${index}.1`)}";</script>
<style>tr.beta-${index} a[href$="${installerName(`9.${index}.2`)}"] { opacity: 0.5; }</style>
`;
    }
    if (bytes + Buffer.byteLength(block) + endBytes > BIG_PAGE_TARGET) break;
    add(block);
    index += 1;
  }
  add(end);
  return parts.join('');
}

const REDIRECT_TARGET = '/site/downloads/newer';

// name -> () => { status, headers, body } (body a string or Buffer); `stall` has no answer at all.
const SCENARIOS = {
  newer: () => ({ status: 200, body: newerPage() }),
  current: () => ({
    status: 200,
    body: listPage('Download Quorvale', ['0.5.7', '0.5.6', '0.5.5', '0.4.12']),
  }),
  moved: () => ({
    status: 301,
    headers: { Location: REDIRECT_TARGET },
    body: notePage('Moved Permanently', `The downloads now live at <a href="${REDIRECT_TARGET}">a new address</a>.`, '0.8.0'),
  }),
  found: () => ({
    status: 302,
    headers: { Location: REDIRECT_TARGET },
    body: notePage('Found', `The downloads are at <a href="${REDIRECT_TARGET}">another address</a> for now.`, '0.8.1'),
  }),
  notfound: () => ({
    status: 404,
    body: notePage('Not Found', 'This download page does not exist.', '0.9.0'),
  }),
  unavailable: () => ({
    status: 503,
    headers: { 'Retry-After': '120' },
    body: notePage('Service Unavailable', 'The download site is down for maintenance.', '0.9.0'),
  }),
  'exact-limit': () => ({ status: 200, body: pageOfSize(LARGEST_PAGE, '0.7.0') }),
  'over-limit': () => ({ status: 200, body: pageOfSize(LARGEST_PAGE + 1, '0.7.0') }),
  'invalid-utf8': () => ({ status: 200, body: invalidUtf8Page() }),
  // A page behind Windows sign-in: the client's credentials must never go to the download site.
  'windows-sign-in': () => ({
    status: 401,
    headers: { 'WWW-Authenticate': ['Negotiate', 'NTLM'] },
    body: notePage('Unauthorized', 'Sign in with your Windows account.', '0.9.0'),
  }),
  stall: null,
  bigpage: () => ({ status: 200, body: bigDownloadPage() }),
};

const SCENARIO_NAMES = Object.keys(SCENARIOS);

const built = new Map();

// The answer of a scenario as { status, headers, body: Buffer }, built once; null for `stall`;
// undefined for an unknown name.
function downloadScenario(name) {
  if (!Object.hasOwn(SCENARIOS, name)) return undefined;
  if (SCENARIOS[name] === null) return null;
  if (!built.has(name)) {
    const { status, headers = {}, body } = SCENARIOS[name]();
    const bytes = Buffer.isBuffer(body) ? body : Buffer.from(body, 'utf8');
    built.set(name, { status, headers: { 'Content-Type': HTML, ...headers }, body: bytes });
  }
  return built.get(name);
}

module.exports = { LARGEST_PAGE, SCENARIO_NAMES, installerName, bigDownloadPage, downloadScenario };

if (require.main === module) {
  const name = process.argv[2];
  const answer = downloadScenario(name);
  if (!answer) {
    process.stderr.write(`usage: download_pages.js SCENARIO (one of: ${SCENARIO_NAMES.filter((n) => n !== 'stall').join(', ')})\n`);
    process.exit(2);
  }
  process.stdout.write(answer.body);
}
