'use strict';
// The local service and download site, started as the end-to-end tests start it, and spoken to over
// real TLS with the test CA (so the certificate's names are checked too).

const assert = require('node:assert/strict');
const { execFileSync, spawn } = require('node:child_process');
const fs = require('node:fs');
const https = require('node:https');
const os = require('node:os');
const path = require('node:path');
const { after, before, test } = require('node:test');
const { chromium } = require('playwright-core');
const WebSocket = require('ws');
const { LARGEST_PAGE, bigDownloadPage, downloadScenario } = require('./download_pages');
const { patternBytes, NOTES, LARGE_BYTES } = require('./download_cases');

const SERVER = path.join(__dirname, 'server.js');
const dir = fs.mkdtempSync(path.join(os.tmpdir(), 'quorvale-service-'));
const certs = path.join(dir, 'certs');
const logFile = path.join(dir, 'requests.jsonl');
let ca;
let server;

function startServer(args) {
  const child = spawn(process.execPath, [SERVER, ...args], { stdio: ['ignore', 'pipe', 'pipe'] });
  const output = { stdout: '', stderr: '' };
  child.stdout.on('data', (chunk) => { output.stdout += chunk; });
  child.stderr.on('data', (chunk) => { output.stderr += chunk; });
  const exited = new Promise((resolve) => child.on('exit', (code, signal) => resolve({ code, signal, ...output })));
  const ready = new Promise((resolve, reject) => {
    child.stdout.on('data', () => {
      const match = output.stdout.match(/^listening (\d+)\n/);
      if (match) resolve(Number(match[1]));
    });
    exited.then((result) => reject(new Error(`server ended before it listened: ${JSON.stringify(result)}`)));
  });
  ready.catch(() => {}); // a start that is meant to fail is awaited through `exited`
  return { child, ready, exited, output };
}

function request(port, host, urlPath, { method = 'GET', body, timeout = 10_000 } = {}) {
  const hostName = host.replace(/:\d+$/, '').toLowerCase();
  return new Promise((resolve, reject) => {
    const req = https.request({
      host: '127.0.0.1',
      port,
      path: urlPath,
      method,
      ca,
      servername: /^[0-9.]+$/.test(hostName) ? undefined : hostName,
      headers: { Host: host, 'User-Agent': 'quorvale-service-test', ...(body && { 'Content-Type': 'application/json' }) },
      agent: false,
      timeout,
    }, (res) => {
      const chunks = [];
      res.on('data', (chunk) => chunks.push(chunk));
      res.on('end', () => resolve({ status: res.statusCode, headers: res.headers, body: Buffer.concat(chunks) }));
      res.on('error', reject);
    });
    req.on('timeout', () => req.destroy(Object.assign(new Error('client timeout'), { code: 'CLIENT_TIMEOUT' })));
    req.on('error', reject);
    req.end(body);
  });
}

const service = (urlPath, options) => request(server.port, 'quorvale.app', urlPath, options);
const downloads = (urlPath, options) => request(server.port, 'get.quorvale.app', urlPath, options);
const json = (response) => JSON.parse(response.body.toString('utf8'));

// The client's scan of a download page, in short: installer names in the visible text runs only, the
// newest version above the running one wins. Used to prove that each page lists what its name promises.
function newestListed(text, running = '0.5.7') {
  const parse = (v) => /^(0|[1-9]\d*)\.(0|[1-9]\d*)\.(0|[1-9]\d*)$/.exec(v)?.slice(1).map(BigInt);
  const greater = (a, b) => (a[0] !== b[0] ? a[0] > b[0] : a[1] !== b[1] ? a[1] > b[1] : a[2] > b[2]);
  let best = parse(running);
  let newest = null;
  let raw = false;
  for (let pos = 0; ;) {
    const open = text.indexOf('<', pos);
    if (open < 0) break;
    const pieces = raw ? [] : text.slice(pos, open).split('Quorvale_').slice(1);
    for (const piece of pieces) {
      const end = piece.indexOf('_x64-setup.exe');
      const version = end < 0 ? undefined : parse(piece.slice(0, end));
      if (version && greater(version, best)) [best, newest] = [version, piece.slice(0, end)];
    }
    const close = text.startsWith('<!--', open) ? text.indexOf('-->', open) + 2 : text.indexOf('>', open + 1);
    if (close < open + 1) break;
    const name = text.slice(open + 1, close).trim().split(/\s+/)[0].toLowerCase();
    if (name === 'script' || name === 'style') raw = true;
    if (name === '/script' || name === '/style') raw = false;
    pos = close + 1;
  }
  return newest;
}

const loggedEntries = () => (fs.existsSync(logFile) ? fs.readFileSync(logFile, 'utf8') : '').split('\n').filter(Boolean)
  .map((line) => JSON.parse(line));

// Resolves once the server has logged a matching request; fails after 10 s.
async function waitForLogged(match) {
  for (const deadline = Date.now() + 10_000; !loggedEntries().some(match);) {
    if (Date.now() > deadline) throw new Error('the request was never logged');
    await new Promise((resolve) => setTimeout(resolve, 20));
  }
}

before(async () => {
  execFileSync('bash', [path.join(__dirname, 'make-certs.sh'), certs]);
  ca = fs.readFileSync(path.join(certs, 'ca.pem'));
  const started = startServer(['--certs', certs, '--port', '0', '--log', logFile]);
  server = { ...started, port: await started.ready };
});

after(async () => {
  if (server) {
    const stopping = new Date().toISOString();
    // A request that is never answered must not keep the server from ending: it is stopped once
    // the request has been logged, and so has arrived.
    const stalled = downloads('/site/downloads/stall').catch(() => {});
    await waitForLogged((entry) => entry.url === '/site/downloads/stall' && entry.time >= stopping);
    server.child.kill('SIGTERM');
    const result = await server.exited;
    await stalled;
    assert.deepEqual([result.code, result.signal], [0, null], result.stderr);
    assert.equal(result.stdout, `listening ${server.port}\n`);
  }
  fs.rmSync(dir, { recursive: true, force: true });
});

test('make-certs keeps good files and the server certificate names every test host', () => {
  const before = fs.readFileSync(path.join(certs, 'server.pem'), 'utf8');
  execFileSync('bash', [path.join(__dirname, 'make-certs.sh'), certs]);
  assert.equal(fs.readFileSync(path.join(certs, 'server.pem'), 'utf8'), before);
  const text = execFileSync('openssl', ['x509', '-in', path.join(certs, 'server.pem'), '-noout', '-ext', 'subjectAltName'], { encoding: 'utf8' });
  for (const name of ['DNS:quorvale.app', 'DNS:get.quorvale.app', 'DNS:localhost', 'IP Address:127.0.0.1']) {
    assert.match(text, new RegExp(name.replace(/\./g, '\\.')));
  }
});

test('the service root page has every link and control under a self-only script policy', async () => {
  for (const host of ['quorvale.app', 'localhost', '127.0.0.1']) {
    const response = await request(server.port, host, '/');
    assert.equal(response.status, 200, host);
    const csp = response.headers['content-security-policy'];
    assert.match(csp, /(^|; )script-src 'self'(;|$)/);
    assert.doesNotMatch(csp, /unsafe-inline|unsafe-eval/);
    const html = response.body.toString('utf8');
    const links = {
      'link-same': '/about',
      'link-other-host': 'https://example.org/page',
      'link-http': 'http://quorvale.app/plain',
      'link-8443': 'https://quorvale.app:8443/alt',
      'link-mailto': 'mailto:hello@quorvale.app',
      'link-userinfo': 'https://user@quorvale.app/secret',
      'link-blank': 'https://quorvale.app/new-window',
      'link-install-query': '/?install=1',
    };
    for (const [id, href] of Object.entries(links)) assert.ok(html.includes(`id="${id}" href="${href}"`), id);
    assert.match(html, /id="link-blank" href="[^"]+" target="_blank"/);
    for (const control of ['id="button-open"', 'data-install-quorvale', 'class="auth-install"', 'id="install-dialog"',
      'id="alert-install-line"', 'data-i18n="install.button"', 'data-i18n="install.installedButton"',
      'id="music-playlists-btn" hidden', 'id="profile-playlists-btn" hidden', '<script src="/app.js"']) {
      assert.ok(html.includes(control), control);
    }
    assert.match(html, /id="profile-app-version"[^>]*>Service version 3\.2\.1</);
    assert.doesNotMatch(html, /<script>|<script (?!src=|type="application\/json")/, 'no inline script the policy would block');
  }
  const script = await service('/app.js');
  assert.equal(script.status, 200);
  assert.match(script.headers['content-type'], /^text\/javascript/);
  for (const page of ['/about', '/rooms/1', '/new-window', '/plain']) assert.equal((await service(page)).status, 200, page);
  assert.equal((await service('/nowhere')).status, 404);
});

test('the Host header picks the site, whatever its case or port', async () => {
  const page = await request(server.port, 'GET.Quorvale.APP:443', '/site/downloads');
  assert.equal(page.status, 200);
  assert.equal(newestListed(page.body.toString('utf8')), '0.10.0', 'the default scenario is newer');
  assert.equal((await request(server.port, 'quorvale.app:443', '/site/downloads')).status, 404);
  assert.equal((await downloads('/site/downloads/no-such-scenario')).status, 404);
});

test('each download scenario answers as its name says', async () => {
  const cases = [
    { name: 'newer', status: 200, newest: '0.10.0' },
    { name: 'current', status: 200, newest: null },
    { name: 'moved', status: 301, location: '/site/downloads/newer', newest: '0.8.0' },
    { name: 'found', status: 302, location: '/site/downloads/newer', newest: '0.8.1' },
    { name: 'notfound', status: 404, newest: '0.9.0' },
    { name: 'unavailable', status: 503, newest: '0.9.0' },
    { name: 'exact-limit', status: 200, size: LARGEST_PAGE, newest: '0.7.0' },
    { name: 'over-limit', status: 200, size: LARGEST_PAGE + 1, newest: '0.7.0' },
    { name: 'invalid-utf8', status: 200, invalid: true, newest: '0.7.1' },
    { name: 'bigpage', status: 200, newest: '0.6.3' },
  ];
  for (const c of cases) {
    const response = await downloads(`/site/downloads/${c.name}`);
    assert.equal(response.status, c.status, c.name);
    assert.equal(response.headers.location, c.location, c.name);
    if (c.size) assert.equal(response.body.length, c.size, c.name);
    assert.equal(Number(response.headers['content-length']), response.body.length, c.name);
    let text;
    try {
      text = new TextDecoder('utf-8', { fatal: true }).decode(response.body);
    } catch {
      text = null;
    }
    assert.equal(text === null, Boolean(c.invalid), `${c.name}: valid UTF-8 or not`);
    assert.equal(newestListed(text ?? response.body.toString('latin1')), c.newest, c.name);
  }
});

test('the newer page hides tempting names where the client must not look', async () => {
  const text = (await downloads('/site/downloads/newer')).body.toString('utf8');
  for (const name of ['Quorvale_0.11.0-beta_x64-setup.exe', 'Quorvale_0.12.0_arm64-setup.exe', 'Quorvale_9.9.9_x64-setup.exe']) {
    assert.ok(text.includes(name), name);
  }
  assert.match(text, /<a href="[^"]*Quorvale_9\.9\.9_x64-setup\.exe">Download<\/a>/);
  assert.match(text, /<!--[^>]*Quorvale_8\.8\.8_x64-setup\.exe[^>]*-->/);
  assert.match(text, /<script>[^<]*Quorvale_8\.8\.8_x64-setup\.exe[^<]*<\/script>/);
  assert.match(text, /<style>[^<]*Quorvale_8\.8\.8_x64-setup\.exe[^<]*<\/style>/);
  const naive = [...text.matchAll(/Quorvale_(\d+)\.(\d+)\.(\d+)_x64-setup\.exe/g)].map((m) => m.slice(1, 4).join('.'));
  assert.ok(naive.includes('9.9.9') && naive.includes('8.8.8'), 'a scan that reads markup would find a wrong newest version');
});

test('the big page is realistic, scannable and the same text the benchmark builds', async () => {
  const response = await downloads('/site/downloads/bigpage');
  assert.ok(response.body.length > 1_900_000 && response.body.length <= LARGEST_PAGE, String(response.body.length));
  assert.equal(response.body.toString('utf8'), bigDownloadPage());
  assert.ok((response.body.toString('utf8').match(/_x64-setup\.exe<\/a>/g) || []).length > 1000);
});

test('a stalled download page is accepted and never answered', async () => {
  await assert.rejects(downloads('/site/downloads/stall', { timeout: 200 }), { code: 'CLIENT_TIMEOUT' });
});

test('message history comes in pages of at most 200 with falling cursors; the MP3 is on page two', async () => {
  const first = json(await service('/api/conversations/2/messages?limit=200'));
  assert.equal(first.messages.length, 200);
  assert.equal(first.hasMore, true);
  assert.ok(Number.isSafeInteger(first.nextBefore) && first.nextBefore >= 1);
  assert.ok(!first.messages.some((m) => m.kind === 'audio'));
  const second = json(await service(`/api/conversations/2/messages?limit=200&before=${first.nextBefore}`));
  assert.equal(second.hasMore, false);
  assert.ok(second.messages.every((m) => m.id < first.nextBefore));
  assert.deepEqual(
    second.messages.filter((m) => m.kind === 'audio').map(({ kind, mediaUrl, mediaName, mediaMime, conversationId }) => ({ kind, mediaUrl, mediaName, mediaMime, conversationId })),
    [{ kind: 'audio', mediaUrl: '/media/song.mp3', mediaName: 'song.mp3', mediaMime: 'audio/mpeg', conversationId: 2 }],
  );
  const general = json(await service('/api/conversations/1/messages?limit=200'));
  assert.equal(general.hasMore, false);
  assert.ok(general.messages.length > 0);

  for (const [query, status] of [['limit=0', 400], ['limit=201', 400], ['limit=ten', 400], ['limit=200&before=0', 400],
    ['limit=200&before=-3', 400], ['limit=200&before=1.5', 400]]) {
    const response = await service(`/api/conversations/2/messages?${query}`);
    assert.equal(response.status, status, query);
    assert.equal(typeof json(response).error, 'string', query);
  }
  assert.equal((await service('/api/conversations/99/messages?limit=200')).status, 404);
  assert.equal((await service('/api/conversations/02/messages?limit=200')).status, 404);
});

test('translation answers a text and refuses bad input clearly', async () => {
  const ok = await service('/api/translate', { method: 'POST', body: JSON.stringify({ text: 'Hallo', target: 'en' }) });
  assert.equal(ok.status, 200);
  assert.equal(typeof json(ok).text, 'string');
  for (const body of ['{not json', JSON.stringify({ text: 42 }), 'null']) {
    const response = await service('/api/translate', { method: 'POST', body });
    assert.equal(response.status, 400, body);
    assert.match(json(response).error, /JSON|text/);
  }
  assert.equal((await service('/api/translate')).status, 405);
});

test('the web socket greets with hello and announces new messages', async () => {
  const socket = new WebSocket(`wss://127.0.0.1:${server.port}/ws`, { ca, servername: 'quorvale.app', headers: { Host: 'quorvale.app' } });
  const received = [];
  const waitFor = (count) => new Promise((resolve, reject) => {
    const check = () => (received.length >= count ? resolve() : undefined);
    socket.on('message', (data) => { received.push(JSON.parse(data)); check(); });
    socket.on('error', reject);
    check();
  });
  await waitFor(1);
  assert.deepEqual(received[0], { type: 'hello' });
  const posted = await service('/api/conversations/1/messages', { method: 'POST', body: JSON.stringify({ text: 'New here' }) });
  assert.equal(posted.status, 201);
  await waitFor(2);
  assert.equal(received[1].type, 'message');
  assert.equal(received[1].conversationId, 1);
  assert.equal(received[1].message.text, 'New here');
  socket.close();
});

test('the report download is an attachment', async () => {
  const response = await service('/download/report.pdf');
  assert.equal(response.status, 200);
  assert.equal(response.headers['content-type'], 'application/pdf');
  assert.match(response.headers['content-disposition'], /^attachment; filename="report\.pdf"$/);
  assert.equal(response.body.subarray(0, 5).toString(), '%PDF-');
});

test('the download cases answer as the client will meet them', async () => {
  const page = (await service('/downloads')).body.toString('utf8');
  for (const id of ['link-dl-attribute', 'link-dl-attachment', 'link-dl-slow', 'link-dl-broken', 'link-dl-other-origin']) {
    assert.ok(page.includes(`id="${id}"`), id);
  }
  assert.match(page, /href="\/files\/notes\.txt" download="meeting notes\.txt"/);
  assert.equal((await service('/files/notes.txt')).body.toString('utf8'), NOTES);

  const started = Date.now();
  const slow = await service('/download/large.bin?seconds=1');
  assert.ok(Date.now() - started >= 900, 'the large file takes its time');
  assert.match(slow.headers['content-disposition'], /^attachment; filename="large\.bin"$/);
  assert.equal(Number(slow.headers['content-length']), LARGE_BYTES);
  assert.ok(slow.body.equals(patternBytes(0, LARGE_BYTES)));

  // Announced in full, broken off after a quarter.
  await assert.rejects(service('/download/broken.bin?seconds=1'), (error) => ['ECONNRESET', 'ERR_STREAM_PREMATURE_CLOSE']
    .includes(error.code) || /aborted|socket hang up/.test(error.message));

  const elsewhere = (await downloads('/site/try-download')).body.toString('utf8');
  assert.match(elsewhere, /href="\/site\/file\.bin" download/);
  const file = await downloads('/site/file.bin');
  assert.match(file.headers['content-disposition'], /^attachment; filename="from-elsewhere\.bin"$/);
});

test('every request is logged as one JSON line, with short POST bodies', async () => {
  await service('/about?from=log-test');
  await service('/api/translate', { method: 'POST', body: JSON.stringify({ text: 'log me' }) });
  const socket = new WebSocket(`wss://127.0.0.1:${server.port}/ws?from=log-test`, {
    ca, servername: 'quorvale.app', headers: { Host: 'quorvale.app' },
  });
  await new Promise((resolve, reject) => {
    socket.once('message', resolve);
    socket.once('error', reject);
  });
  socket.close();
  const entries = loggedEntries();
  for (const entry of entries) {
    assert.deepEqual(Object.keys(entry).slice(0, 5), ['time', 'host', 'method', 'url', 'userAgent']);
    assert.ok(!Number.isNaN(Date.parse(entry.time)));
  }
  const about = entries.find((e) => e.url === '/about?from=log-test');
  assert.deepEqual([about.host, about.method, about.userAgent], ['quorvale.app', 'GET', 'quorvale-service-test']);
  assert.ok(entries.some((e) => e.method === 'POST' && e.body === JSON.stringify({ text: 'log me' })));
  assert.ok(entries.some((e) => e.url === '/ws?from=log-test'), 'the socket upgrade is logged');
});

test('the release page lists the setup programs of the release folder, newest first, and serves them as they are', async () => {
  const release = fs.mkdtempSync(path.join(dir, 'release-'));
  const started = startServer(['--certs', certs, '--port', '0', '--release-dir', release]);
  const port = await started.ready;
  try {
    const page = async () => (await request(port, 'get.quorvale.app', '/site/downloads/release')).body.toString('utf8');
    assert.equal(newestListed(await page()), null, 'an empty folder lists nothing');
    const bytes = patternBytes(0, 200_000);
    fs.writeFileSync(path.join(release, 'Quorvale_0.9.0_x64-setup.exe'), bytes);
    fs.writeFileSync(path.join(release, 'Quorvale_0.10.0_x64-setup.exe'), bytes.subarray(1));
    fs.writeFileSync(path.join(release, 'notes.txt'), 'not a setup program');
    const listed = await page();
    assert.equal(newestListed(listed), '0.10.0');
    assert.ok(listed.indexOf('Quorvale_0.10.0_') < listed.indexOf('Quorvale_0.9.0_'), listed);
    assert.ok(!listed.includes('notes.txt'));
    const file = await request(port, 'get.quorvale.app', '/files/Quorvale_0.9.0_x64-setup.exe');
    assert.equal(file.status, 200);
    assert.ok(file.body.equals(bytes));
    // Nothing else of the folder, and nothing outside it.
    for (const name of ['notes.txt', 'Quorvale_0.8.0_x64-setup.exe', '..%2Fcerts%2Fserver-key.pem']) {
      assert.equal((await request(port, 'get.quorvale.app', `/files/${name}`)).status, 404, name);
    }
  } finally {
    started.child.kill('SIGTERM');
    await started.exited;
  }
});

test('the demo\'s download page lists a setup program built here, where the update check finds it; other scenarios stay as they are', async () => {
  const release = fs.mkdtempSync(path.join(dir, 'built-'));
  const started = startServer(['--certs', certs, '--port', '0', '--release-dir', release]);
  const port = await started.ready;
  try {
    const get = async (urlPath) => (await request(port, 'get.quorvale.app', urlPath)).body;
    assert.ok((await get('/site/downloads')).equals(downloadScenario('newer').body), 'nothing built: the page as it is');
    const bytes = patternBytes(7, 300_000);
    fs.writeFileSync(path.join(release, 'Quorvale_1.0.0_x64-setup.exe'), bytes);
    fs.writeFileSync(path.join(release, 'Quorvale_1.0.0_x64.zip'), 'not a setup program');
    for (const urlPath of ['/site/downloads', '/site/downloads/newer']) {
      const page = (await get(urlPath)).toString('utf8');
      const section = page.slice(page.indexOf('<h2>Built from this source</h2>'), page.indexOf('</main>'));
      assert.match(section, /<a href="\/files\/Quorvale_1\.0\.0_x64-setup\.exe">Quorvale_1\.0\.0_x64-setup\.exe<\/a> <span class="size">0\.3 MB<\/span>/, page);
      assert.ok(!page.includes('x64.zip'));
      assert.equal(newestListed(page), '1.0.0', 'the update check of a running client finds the built version');
    }
    assert.ok((await get('/files/Quorvale_1.0.0_x64-setup.exe')).equals(bytes));
    for (const name of ['current', 'exact-limit']) {
      assert.ok((await get(`/site/downloads/${name}`)).equals(downloadScenario(name).body), name);
    }
  } finally {
    started.child.kill('SIGTERM');
    await started.exited;
  }
});

test('the command line picks the default scenario and refuses bad options with a clear message', async () => {
  const current = startServer(['--certs', certs, '--port', '0', '--downloads', 'current']);
  const port = await current.ready;
  assert.equal(newestListed((await request(port, 'get.quorvale.app', '/site/downloads')).body.toString('utf8')), null);
  current.child.kill('SIGTERM');
  assert.equal((await current.exited).code, 0);

  const cases = [
    [['--port', '0'], /--certs DIR is required/],
    [['--certs', certs, '--port', '0', '--downloads', 'newest'], /--downloads must be one of newer, current/],
    [['--certs', certs, '--port', '70000'], /--port must be a port number/],
    [['--certs', dir, '--port', '0'], /cannot read .*server\.pem/],
    [['--certs', certs, '--colour'], /Unknown option '--colour'/],
  ];
  for (const [args, message] of cases) {
    const result = await startServer(args).exited;
    assert.equal(result.code, 2, args.join(' '));
    assert.match(result.stderr, message);
    assert.equal(result.stdout, '');
  }
});

test('the root page script works in a browser under its policy: language, texts, requests, socket, popup', async (t) => {
  const browser = await chromium.launch({
    executablePath: '/usr/bin/chromium',
    args: ['--headless', '--no-sandbox', '--disable-gpu', '--disable-quic', '--no-first-run',
      '--disable-background-networking', '--disable-component-update', '--disable-sync',
      `--host-resolver-rules=MAP quorvale.app 127.0.0.1:${server.port}`],
  });
  t.after(() => browser.close());
  // Chromium does not know the test CA; the TLS names are checked by the requests above.
  const context = await browser.newContext({ ignoreHTTPSErrors: true });
  await context.route('https://example.org/**', (route) => route.fulfill({ contentType: 'text/html', body: 'elsewhere' }));
  const page = await context.newPage();
  const problems = [];
  page.on('pageerror', (error) => problems.push(error.message));
  page.on('console', (message) => message.type() === 'error' && problems.push(message.text()));
  const hello = new Promise((resolve) => {
    page.on('websocket', (ws) => ws.on('framereceived', (frame) => resolve(frame.payload)));
  });
  // What the client's language seed does before the service's scripts run.
  await page.addInitScript(() => {
    /* global window */
    window.localStorage.setItem('quorvale-ui-lang', 'it');
  });
  await page.goto('https://quorvale.app/');
  assert.deepEqual(JSON.parse(await hello), { type: 'hello' });

  const seen = await page.evaluate(async () => {
    /* global document, I18n, state */
    const abort = new AbortController();
    abort.abort(new Error('caller gave up'));
    return {
      lang: document.documentElement.lang,
      language: I18n.getLanguage(),
      failed: window.t('translate.failed'),
      button: document.querySelector('[data-i18n="install.button"]').textContent,
      state: [state.me.id, state.musicPlaylistsEnabled, state.conversations.map((c) => c.id), state.ws.url],
      lastMessage: state.conversations.every((c) => c.lastMessage && c.lastMessage.id > 0),
      history: (await window.api('/api/conversations/2/messages?limit=200')).messages.length,
      translated: (await window.api('/api/translate', { method: 'POST', body: { text: 'ciao', target: 'en' } })).text,
      aborted: await window.api('/api/translate', { method: 'POST', body: { text: 'x' }, signal: abort.signal })
        .then(() => 'answered', (error) => error.message),
      fileSource: window.translationSourceText({ kind: 'file', text: '', mediaName: 'report.pdf' }),
      detected: await window.detectSourceLanguage('Привет'),
      onDevice: await window.translateOnDevice('ciao', 'de'),
    };
  });
  assert.deepEqual(seen, {
    lang: 'it',
    language: 'it',
    failed: 'Impossibile caricare la traduzione.',
    button: 'Installa l’app',
    state: [1, true, [1, 2], 'wss://quorvale.app/ws'],
    lastMessage: true,
    history: 200,
    translated: '[en] ciao',
    aborted: 'caller gave up',
    fileSource: 'report.pdf',
    detected: 'ru',
    onDevice: '[de] ciao',
  });
  const [popup] = await Promise.all([page.waitForEvent('popup'), page.click('#button-open')]);
  assert.equal(popup.url(), 'https://example.org/popup');
  assert.deepEqual(problems, []);
});
