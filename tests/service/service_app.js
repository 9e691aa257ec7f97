'use strict';
// The service's web application: its pages, scripts, media, downloads and JSON API.

const crypto = require('node:crypto');
const fs = require('node:fs');
const path = require('node:path');
const data = require('./service_data');
const { handleDesktopPage, DESKTOP_SCRIPT } = require('./desktop_pages');
const { serveServiceDownload } = require('./download_cases');

const PUBLIC = path.join(__dirname, 'public');
const MAX_JSON_BODY = 64 * 1024;
const MAX_TRANSLATE_TEXT = 10_000;

const STATIC = {
  '/app.js': ['app.js', 'text/javascript; charset=utf-8'],
  '/style.css': ['style.css', 'text/css; charset=utf-8'],
  [DESKTOP_SCRIPT]: ['desktop.js', 'text/javascript; charset=utf-8'],
};

const SIMPLE_PAGES = {
  '/about': ['About Quorvale', 'Quorvale brings your communities, chats and music together.'],
  '/rooms/1': ['Room 1', 'The first room of the service. Everyone is welcome here.'],
  '/new-window': ['A page for a new window', 'This page was asked to open in a new window.'],
  '/plain': ['Plain page', 'The service answers here too.'],
  '/embed': ['Embedded media', 'A player from another site, in a frame.', 'https://example.org/player'],
};

class HttpError extends Error {
  constructor(status, message) {
    super(message);
    this.status = status;
  }
}

function escapeHtml(text) {
  return String(text).replace(/[&<>"']/g, (c) => `&#${c.charCodeAt(0)};`);
}

// JSON inside a <script type="application/json"> element: "<" is escaped so the text cannot end it.
function scriptJson(value) {
  return JSON.stringify(value).replace(/</g, '\\u003c');
}

function pdfReport() {
  const objects = [
    '<< /Type /Catalog /Pages 2 0 R >>',
    '<< /Type /Pages /Kids [3 0 R] /Count 1 >>',
    '<< /Type /Page /Parent 2 0 R /MediaBox [0 0 300 144] /Contents 4 0 R /Resources << /Font << /F1 5 0 R >> >> >>',
    null,
    '<< /Type /Font /Subtype /Type1 /BaseFont /Helvetica >>',
  ];
  const stream = 'BT /F1 18 Tf 36 72 Td (Quorvale monthly report) Tj ET';
  objects[3] = `<< /Length ${stream.length} >>\nstream\n${stream}\nendstream`;
  let text = '%PDF-1.4\n';
  const offsets = [];
  objects.forEach((body, i) => {
    offsets.push(text.length);
    text += `${i + 1} 0 obj\n${body}\nendobj\n`;
  });
  const xref = text.length;
  text += `xref\n0 ${objects.length + 1}\n0000000000 65535 f \n`;
  for (const offset of offsets) text += `${String(offset).padStart(10, '0')} 00000 n \n`;
  text += `trailer\n<< /Size ${objects.length + 1} /Root 1 0 R >>\nstartxref\n${xref}\n%%EOF\n`;
  return Buffer.from(text, 'latin1');
}

// A second of silence as MPEG-1 Layer III frames (128 kbit/s, 44.1 kHz): enough for a player to accept it.
function silentMp3() {
  const frame = Buffer.alloc(417);
  frame.set([0xff, 0xfb, 0x90, 0x64]);
  return Buffer.concat(Array(38).fill(frame));
}

function createServiceApp({ broadcast }) {
  const conversations = data.createConversations();
  const indexTemplate = fs.readFileSync(path.join(PUBLIC, 'index.html'), 'utf8');
  const files = new Map(Object.entries(STATIC).map(([route, [file, type]]) => [
    route, { type, body: fs.readFileSync(path.join(PUBLIC, file)) },
  ]));
  const report = pdfReport();
  const song = silentMp3();

  function initialState() {
    const active = conversations.get(1);
    return {
      conversations: [...conversations.values()].map(data.summary),
      activeId: active.id,
      messages: data.historyPage(active, data.PAGE_LIMIT).messages,
    };
  }

  function contentSecurityPolicy(host, secure) {
    // The page's own scripts come from its origin only; scripts the desktop client injects are not
    // subject to the policy. The socket address is named as well for engines whose 'self' misses wss.
    const socket = /^[a-z0-9.:[\]-]+$/i.test(host) ? ` ${secure ? 'wss' : 'ws'}://${host}` : '';
    return [
      "default-src 'self'",
      "frame-src 'self' https://example.org blob: data:",
      "script-src 'self'",
      "style-src 'self'",
      "img-src 'self' data:",
      "media-src 'self'",
      `connect-src 'self'${socket}`,
      "object-src 'none'",
      "base-uri 'self'",
    ].join('; ');
  }

  // Every visitor without one gets a session, as after signing in; it lasts a day.
  function session(req) {
    if (/(^|;\s*)quorvale_session=/.test(req.headers.cookie || '')) return {};
    const id = crypto.randomBytes(12).toString('hex');
    return { 'Set-Cookie': `quorvale_session=${id}; Path=/; Max-Age=86400; Secure; HttpOnly; SameSite=Lax` };
  }

  function sendHtml(req, res, status, html) {
    res.writeHead(status, {
      ...session(req),
      'Content-Type': 'text/html; charset=utf-8',
      'Content-Security-Policy': contentSecurityPolicy(req.headers.host || '', req.socket.encrypted === true),
      'Cache-Control': 'no-store',
      'X-Content-Type-Options': 'nosniff',
    });
    res.end(html);
  }

  function sendJson(res, status, value) {
    const body = JSON.stringify(value);
    res.writeHead(status, {
      'Content-Type': 'application/json; charset=utf-8',
      'Cache-Control': 'no-store',
      'Content-Length': Buffer.byteLength(body),
    });
    res.end(body);
  }

  function simplePage(title, text, frame) {
    return `<!DOCTYPE html>
<html lang="en">
<head>
<meta charset="utf-8">
<title>${escapeHtml(title)} · Quorvale</title>
<link rel="icon" href="data:,">
<link rel="stylesheet" href="/style.css">
<script src="/app.js" defer></script>
</head>
<body>
<main class="page">
<h1>${escapeHtml(title)}</h1>
<p>${escapeHtml(text)}</p>
${frame ? `<iframe id="embedded" src="${escapeHtml(frame)}" title="Embedded"></iframe>\n` : ''}<p><a id="link-home" href="/">Back to Quorvale</a></p>
</main>
</body>
</html>
`;
  }

  function parseJsonBody(body) {
    try {
      return JSON.parse(body);
    } catch {
      throw new HttpError(400, 'The request body is not valid JSON');
    }
  }

  function positiveInteger(params, name, { max, optional }) {
    const text = params.get(name);
    if (text === null) {
      if (optional) return undefined;
      throw new HttpError(400, `Missing parameter ${name}`);
    }
    const value = Number(text);
    if (!/^[1-9][0-9]*$/.test(text) || !Number.isSafeInteger(value) || (max && value > max)) {
      throw new HttpError(400, `Parameter ${name} must be a whole number from 1${max ? ` to ${max}` : ''}`);
    }
    return value;
  }

  function conversationOf(idText) {
    const conversation = conversations.get(Number(idText));
    if (!/^[1-9][0-9]*$/.test(idText) || !conversation) throw new HttpError(404, 'No such conversation');
    return conversation;
  }

  function api(req, res, url, body) {
    const history = url.pathname.match(/^\/api\/conversations\/([^/]+)\/messages$/);
    if (url.pathname === '/api/conversations' && req.method === 'GET') {
      return sendJson(res, 200, { conversations: [...conversations.values()].map(data.summary) });
    }
    if (history && req.method === 'GET') {
      const conversation = conversationOf(history[1]);
      const limit = positiveInteger(url.searchParams, 'limit', { max: data.PAGE_LIMIT, optional: true }) ?? 50;
      const before = positiveInteger(url.searchParams, 'before', { optional: true });
      return sendJson(res, 200, data.historyPage(conversation, limit, before));
    }
    if (history && req.method === 'POST') {
      const conversation = conversationOf(history[1]);
      const fields = parseJsonBody(body);
      if (!fields || typeof fields.text !== 'string') throw new HttpError(400, 'A message needs a text');
      const media = {};
      for (const key of ['kind', 'mediaUrl', 'mediaName', 'mediaMime']) {
        if (typeof fields[key] === 'string') media[key] = fields[key];
      }
      const created = data.message(data.nextMessageId(conversations), conversation.id, {
        ...media, text: fields.text, senderId: 1, createdAt: new Date().toISOString(),
      });
      conversation.messages.push(created);
      broadcast({ type: 'message', conversationId: conversation.id, message: created });
      return sendJson(res, 201, { message: created });
    }
    if (url.pathname === '/api/translate' && req.method === 'POST') {
      const request = parseJsonBody(body);
      if (!request || typeof request.text !== 'string' || request.text.length > MAX_TRANSLATE_TEXT) {
        throw new HttpError(400, `A translation needs a text of at most ${MAX_TRANSLATE_TEXT} characters`);
      }
      const target = typeof request.target === 'string' && request.target ? request.target : 'en';
      return sendJson(res, 200, { text: `[${target}] ${request.text}`, source: request.source || 'auto', target });
    }
    // Where the page's links and buttons are, reported by the page itself so that end-to-end tests
    // can click them for real; the request log keeps the report.
    if (url.pathname === '/api/layout' && req.method === 'POST') {
      res.writeHead(204, { 'Cache-Control': 'no-store' });
      return res.end();
    }
    if (history || ['/api/conversations', '/api/translate', '/api/layout'].includes(url.pathname)) {
      throw new HttpError(405, 'Method not allowed');
    }
    throw new HttpError(404, 'No such API');
  }

  // Serves one request whose body (for POST) has been read into `body`, a string.
  function handle(req, res, url, body) {
    try {
      if (url.pathname.startsWith('/api/')) return api(req, res, url, body);
      if (req.method !== 'GET' && req.method !== 'HEAD') throw new HttpError(405, 'Method not allowed');
      if (url.pathname === '/') {
        return sendHtml(req, res, 200, indexTemplate.replace('{{initial-state}}', scriptJson(initialState())));
      }
      if (Object.hasOwn(SIMPLE_PAGES, url.pathname)) return sendHtml(req, res, 200, simplePage(...SIMPLE_PAGES[url.pathname]));
      const desktopPage = handleDesktopPage(url, (html) => sendHtml(req, res, 200, html), (status, type, body, headers) => {
        res.writeHead(status, { 'Content-Type': type, ...headers });
        res.end(body);
      });
      if (desktopPage !== false) return desktopPage;
      if (files.has(url.pathname)) {
        const file = files.get(url.pathname);
        res.writeHead(200, { 'Content-Type': file.type, 'Content-Length': file.body.length, 'Cache-Control': 'no-cache' });
        return res.end(file.body);
      }
      if (url.pathname === '/download/report.pdf') {
        res.writeHead(200, {
          'Content-Type': 'application/pdf',
          'Content-Disposition': 'attachment; filename="report.pdf"',
          'Content-Length': report.length,
        });
        return res.end(report);
      }
      if (serveServiceDownload(res, url)) return undefined;
      if (url.pathname === '/media/song.mp3') {
        res.writeHead(200, { 'Content-Type': 'audio/mpeg', 'Content-Length': song.length });
        return res.end(song);
      }
      return sendHtml(req, res, 404, simplePage('Not found', 'There is no page at this address.'));
    } catch (error) {
      if (!(error instanceof HttpError)) throw error;
      return sendJson(res, error.status, { error: error.message });
    }
  }

  return { handle, MAX_JSON_BODY };
}

module.exports = { createServiceApp };
