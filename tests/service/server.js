#!/usr/bin/env node
'use strict';
// The local Quorvale service and download site for the end-to-end tests and the demo run.
//
//   node tests/service/server.js --certs DIR [--port N] [--bind ADDR] [--log FILE]
//                                [--downloads SCENARIO] [--http-port N] [--download-host NAME]
//                                [--release-dir DIR]
//
// Serves HTTPS with DIR/server.pem and DIR/server-key.pem (see make-certs.sh). The Host header picks the
// site: get.quorvale.app (or the --download-host NAME) is the download site, example.org another site, every other host is the service. When ready it prints the
// line "listening PORT" on stdout; it appends one JSON line per request to the log file and ends
// cleanly on SIGTERM or SIGINT.

const fs = require('node:fs');
const http = require('node:http');
const https = require('node:https');
const path = require('node:path');
const { parseArgs } = require('node:util');
const { WebSocketServer } = require('ws');
const { SCENARIO_NAMES, downloadScenario } = require('./download_pages');
const { createServiceApp } = require('./service_app');
const { handleOtherSite, OTHER_HOST } = require('./other_site');
const { serveOtherOriginDownload } = require('./download_cases');
const { handleNavigationCase } = require('./navigation_cases');
const { handleEmbedCase } = require('./embed_cases');

const DOWNLOAD_HOST = 'get.quorvale.app';
const LOGGED_BODY_LIMIT = 4096;

class UsageError extends Error {}

function portOption(text, name) {
  if (!/^[0-9]+$/.test(text) || Number(text) > 65535) throw new UsageError(`--${name} must be a port number from 0 to 65535, not "${text}"`);
  return Number(text);
}

function parseOptions(argv) {
  let values;
  try {
    ({ values } = parseArgs({
      args: argv,
      options: {
        certs: { type: 'string' },
        port: { type: 'string', default: '443' },
        bind: { type: 'string', default: '127.0.0.1' },
        log: { type: 'string' },
        downloads: { type: 'string', default: 'newer' },
        'http-port': { type: 'string' },
        'download-host': { type: 'string', default: DOWNLOAD_HOST },
        'release-dir': { type: 'string' },
      },
      strict: true,
      allowPositionals: false,
    }));
  } catch (error) {
    throw new UsageError(error.message);
  }
  if (!values.certs) throw new UsageError('--certs DIR is required (make the files with make-certs.sh DIR)');
  if (!SCENARIO_NAMES.includes(values.downloads)) {
    throw new UsageError(`--downloads must be one of ${SCENARIO_NAMES.join(', ')}, not "${values.downloads}"`);
  }
  const read = (name) => {
    const file = path.join(values.certs, name);
    try {
      return fs.readFileSync(file);
    } catch (error) {
      throw new UsageError(`cannot read ${file}: ${error.message}`);
    }
  };
  return {
    cert: read('server.pem'),
    key: read('server-key.pem'),
    port: portOption(values.port, 'port'),
    bind: values.bind,
    log: values.log,
    downloads: values.downloads,
    httpPort: values['http-port'] === undefined ? undefined : portOption(values['http-port'], 'http-port'),
    downloadHost: values['download-host'].toLowerCase(),
    releaseDir: values['release-dir'],
  };
}

// Setup programs in the release folder (--release-dir): listed, newest first, on the download
// site's page /site/downloads/release and on the demo's download page, and served from /files/NAME
// as they are when asked for.
const RELEASE_FILE = /^Quorvale_(\d+)\.(\d+)\.(\d+)_x64-setup\.exe$/;

function releaseFiles(dir) {
  let names;
  try {
    names = fs.readdirSync(dir);
  } catch {
    return [];
  }
  const parts = (name) => name.match(RELEASE_FILE).slice(1).map(Number);
  return names.filter((name) => RELEASE_FILE.test(name)).sort((a, b) => {
    const [x, y] = [parts(a), parts(b)];
    return y[0] - x[0] || y[1] - x[1] || y[2] - x[2];
  });
}

// The demo's download page (the `newer` scenario) with the setup programs of the release folder in
// a section of their own, so that a setup program built here can be fetched from the page the update
// check reads; the other scenarios are pages of a given shape and size and stay as they are.
const DEMO_SCENARIO = 'newer';

function withReleaseFiles(body, dir) {
  const names = dir ? releaseFiles(dir) : [];
  if (names.length === 0) return body;
  const megabytes = (name) => {
    try {
      return `${(fs.statSync(path.join(dir, name)).size / 1e6).toFixed(1)} MB`;
    } catch {
      return '';
    }
  };
  const rows = names.map((name) => `    <li><a href="/files/${name}">${name}</a> <span class="size">${megabytes(name)}</span></li>`);
  const section = `  <h2>Built from this source</h2>\n  <ul class="downloads">\n${rows.join('\n')}\n  </ul>\n`;
  const text = body.toString('utf8');
  const end = text.lastIndexOf('</main>');
  return Buffer.from(`${text.slice(0, end)}${section}${text.slice(end)}`, 'utf8');
}

// Answers the release page and files; false for any other address.
function serveRelease(res, url, dir) {
  if (!dir) return false;
  if (url.pathname === '/site/downloads/release') {
    const rows = releaseFiles(dir).map((name) => `<li><a href="/files/${name}">${name}</a> (Windows, 64-bit)</li>`);
    const body = Buffer.from(`<!DOCTYPE html>\n<html lang="en">\n<head><meta charset="utf-8"><title>Quorvale releases</title></head>\n` +
      `<body>\n<h1>Quorvale releases</h1>\n<ul class="downloads">\n${rows.join('\n')}\n</ul>\n</body>\n</html>\n`);
    res.writeHead(200, { 'Content-Type': 'text/html; charset=utf-8', 'Content-Length': body.length, 'Cache-Control': 'no-store' });
    res.end(body);
    return true;
  }
  const file = url.pathname.match(/^\/files\/([^/]+)$/);
  if (!file || !RELEASE_FILE.test(file[1]) || !releaseFiles(dir).includes(file[1])) return false;
  const body = fs.readFileSync(path.join(dir, file[1]));
  res.writeHead(200, {
    'Content-Type': 'application/vnd.microsoft.portable-executable',
    'Content-Length': body.length,
    'Content-Disposition': `attachment; filename="${file[1]}"`,
    'Cache-Control': 'no-store',
  });
  res.end(body);
  return true;
}

// The host name of a Host header, without its port, in lower case ("[::1]:8443" gives "[::1]").
function hostName(header) {
  const host = String(header || '').trim().toLowerCase();
  if (host.startsWith('[')) return host.slice(0, host.indexOf(']') + 1);
  const colon = host.indexOf(':');
  return colon === -1 ? host : host.slice(0, colon);
}

function createLog(file) {
  if (!file) return () => {};
  fs.mkdirSync(path.dirname(path.resolve(file)), { recursive: true });
  return (req, extra = {}) => {
    const entry = {
      time: new Date().toISOString(),
      host: req.headers.host ?? null,
      method: req.method,
      url: req.url,
      userAgent: req.headers['user-agent'] ?? null,
      cookie: req.headers.cookie ?? null,
      authorization: req.headers.authorization ?? null,
      ...extra,
    };
    // Written at once, so a test that reads the log after an answer finds the line.
    fs.appendFileSync(file, `${JSON.stringify(entry)}\n`);
  };
}

function readBody(req, limit) {
  return new Promise((resolve, reject) => {
    const chunks = [];
    let size = 0;
    req.on('data', (chunk) => {
      size += chunk.length;
      if (size <= limit) chunks.push(chunk);
    });
    req.on('end', () => resolve({ size, body: size <= limit ? Buffer.concat(chunks).toString('utf8') : null }));
    req.on('error', reject);
  });
}

function sendText(res, status, text, headers = {}) {
  res.writeHead(status, { 'Content-Type': 'text/plain; charset=utf-8', ...headers });
  res.end(`${text}\n`);
}

function createHandler({ downloads, downloadHost, log, service, stalled, releaseDir }) {
  function downloadSite(req, res, url) {
    if (req.method !== 'GET' && req.method !== 'HEAD') return sendText(res, 405, 'Method not allowed', { Allow: 'GET, HEAD' });
    if (url.pathname === '/') return sendText(res, 302, 'See /site/downloads', { Location: '/site/downloads' });
    if (serveOtherOriginDownload(res, url)) return undefined;
    if (serveRelease(res, url, releaseDir)) return undefined;
    const match = url.pathname.match(/^\/site\/downloads(?:\/([^/]+))?\/?$/);
    if (!match) return sendText(res, 404, 'Not found');
    const name = match[1] ?? downloads;
    const answer = downloadScenario(name);
    if (answer === undefined) return sendText(res, 404, `No download scenario "${name}"`);
    if (answer === null) {
      // Never answered: the socket stays open until the client gives up or the server stops.
      stalled.add(res);
      res.on('close', () => stalled.delete(res));
      return undefined;
    }
    const body = name === DEMO_SCENARIO ? withReleaseFiles(answer.body, releaseDir) : answer.body;
    res.writeHead(answer.status, { ...answer.headers, 'Content-Length': body.length, 'Cache-Control': 'no-store' });
    return res.end(body);
  }

  return async function handle(req, res) {
    try {
      const url = new URL(req.url, 'https://placeholder.invalid');
      let body = '';
      if (req.method === 'POST' || req.method === 'PUT') {
        const read = await readBody(req, service.MAX_JSON_BODY);
        log(req, read.body !== null && read.size <= LOGGED_BODY_LIMIT ? { body: read.body } : { bodyBytes: read.size });
        if (read.body === null) return sendText(res, 413, 'Request body too large');
        body = read.body;
      } else {
        log(req);
      }
      if (handleNavigationCase(req, res, url, hostName(req.headers.host))) return undefined;
      if (handleEmbedCase(req, res, url, hostName(req.headers.host))) return undefined;
      if (hostName(req.headers.host) === downloadHost) return downloadSite(req, res, url);
      if (hostName(req.headers.host) === OTHER_HOST) return handleOtherSite(req, res, url);
      return service.handle(req, res, url, body);
    } catch (error) {
      process.stderr.write(`server error on ${req.method} ${req.url}: ${error.stack || error}\n`);
      if (!res.headersSent) sendText(res, 500, 'Internal server error');
      else res.destroy();
      return undefined;
    }
  };
}

function listen(server, port, bind) {
  return new Promise((resolve, reject) => {
    server.once('error', reject);
    server.listen(port, bind, () => {
      server.off('error', reject);
      resolve(server.address().port);
    });
  });
}

// Starts the servers; resolves with { port, httpPort, close() }.
async function startServer(options) {
  const log = createLog(options.log);
  const sockets = new Set();
  const stalled = new Set();
  const wss = new WebSocketServer({ noServer: true });
  const broadcast = (value) => {
    const text = JSON.stringify(value);
    for (const client of wss.clients) client.send(text);
  };
  const service = createServiceApp({ broadcast });
  const downloadHost = options.downloadHost || DOWNLOAD_HOST;
  const handler = createHandler({
    downloads: options.downloads || 'newer', downloadHost, log, service, stalled, releaseDir: options.releaseDir,
  });

  function upgrade(req, socket, head) {
    log(req);
    const url = new URL(req.url, 'https://placeholder.invalid');
    if (hostName(req.headers.host) === downloadHost || url.pathname !== '/ws') {
      socket.end('HTTP/1.1 404 Not Found\r\nConnection: close\r\nContent-Length: 0\r\n\r\n');
      return;
    }
    wss.handleUpgrade(req, socket, head, (ws) => {
      ws.on('error', () => {});
      ws.send(JSON.stringify({ type: 'hello' }));
    });
  }

  const servers = [https.createServer({ cert: options.cert, key: options.key }, handler)];
  if (options.httpPort !== undefined) servers.push(http.createServer(handler));
  for (const server of servers) {
    server.on('connection', (socket) => {
      sockets.add(socket);
      socket.on('close', () => sockets.delete(socket));
    });
    server.on('upgrade', upgrade);
    // A client that fails the TLS handshake (for example one that does not trust the test CA) is normal here.
    server.on('tlsClientError', () => {});
  }
  const port = await listen(servers[0], options.port ?? 443, options.bind || '127.0.0.1');
  const httpPort = servers[1] ? await listen(servers[1], options.httpPort, options.bind || '127.0.0.1') : undefined;

  let closing;
  function close() {
    closing ??= new Promise((resolve) => {
      let open = servers.length;
      for (const server of servers) {
        server.close(() => {
          open -= 1;
          if (open === 0) resolve();
        });
      }
      for (const client of wss.clients) client.terminate();
      for (const res of stalled) res.destroy();
      for (const socket of sockets) socket.destroy();
    });
    return closing;
  }

  return { port, httpPort, close };
}

async function main() {
  let options;
  try {
    options = parseOptions(process.argv.slice(2));
  } catch (error) {
    if (!(error instanceof UsageError)) throw error;
    process.stderr.write(`server.js: ${error.message}\n`);
    process.exit(2);
  }
  let server;
  try {
    server = await startServer(options);
  } catch (error) {
    process.stderr.write(`server.js: cannot listen: ${error.message}\n`);
    process.exit(1);
  }
  const stop = () => {
    // Should a socket refuse to close, the process still ends.
    setTimeout(() => process.exit(0), 2000).unref();
    server.close().then(() => process.exit(0));
  };
  process.once('SIGTERM', stop);
  process.once('SIGINT', stop);
  if (server.httpPort !== undefined) process.stderr.write(`plain HTTP on port ${server.httpPort}\n`);
  process.stdout.write(`listening ${server.port}\n`);
}

module.exports = { startServer, hostName };

if (require.main === module) main();
