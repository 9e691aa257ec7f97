'use strict';
// The downloads the service offers for trying the client's download handling: a link with a
// download attribute, an attachment response, a slow large file, a file that breaks off midway,
// and a page on another origin (the download site) that starts a download by itself.

const CHUNK = 64 * 1024;
const LARGE_BYTES = 8 * 1024 * 1024;
const BROKEN_BYTES = 4 * 1024 * 1024;

// Bytes whose value follows from their offset, so that a test can check a file it received.
function patternBytes(start, length) {
  const bytes = Buffer.alloc(length);
  for (let i = 0; i < length; i += 1) bytes[i] = (start + i) % 251;
  return bytes;
}

const NOTES = 'Meeting notes\n\n1. Downloads land in the Downloads folder.\n2. Nothing is overwritten.\n';

const PAGE = `<!DOCTYPE html>
<html lang="en">
<head>
<meta charset="utf-8">
<title>Downloads · Quorvale</title>
<link rel="icon" href="data:,">
<link rel="stylesheet" href="/style.css">
<script src="/app.js" defer></script>
</head>
<body>
<main class="page">
<h1>Downloads</h1>
<ul>
<li><a id="link-dl-attribute" href="/files/notes.txt" download="meeting notes.txt">Meeting notes (download link)</a></li>
<li><a id="link-dl-attachment" href="/download/report.pdf">Monthly report (attachment)</a></li>
<li><a id="link-dl-slow" href="/download/large.bin" download>A large file that arrives slowly (8 MiB, about 4 s)</a></li>
<li><a id="link-dl-broken" href="/download/broken.bin">A file that breaks off midway</a></li>
<li><a id="link-dl-other-origin" href="https://get.quorvale.app/site/try-download">A page elsewhere that starts a download</a></li>
</ul>
<p><a id="link-home" href="/">Back to Quorvale</a></p>
</main>
</body>
</html>
`;

// The download site's page that starts a download as soon as it has loaded.
const OTHER_ORIGIN_PAGE = `<!DOCTYPE html>
<html lang="en">
<head><meta charset="utf-8"><title>Quorvale download site</title></head>
<body>
<p><a id="auto" href="/site/file.bin" download="from-elsewhere.bin">A file from the download site</a></p>
<script>document.getElementById('auto').click();</script>
</body>
</html>
`;

function attachmentHeaders(name, length) {
  return {
    'Content-Type': 'application/octet-stream',
    'Content-Disposition': `attachment; filename="${name}"`,
    'Content-Length': length,
    'Cache-Control': 'no-store',
  };
}

// Whole seconds from 1 to 60 in ?seconds=, or the default.
function secondsParameter(url, fallback) {
  const text = url.searchParams.get('seconds');
  return text !== null && /^[1-9][0-9]?$/.test(text) && Number(text) <= 60 ? Number(text) : fallback;
}

// Writes `total` pattern bytes in chunks spread over `seconds`; `stopAt` breaks the connection
// off after that many bytes instead.
function trickle(res, total, seconds, stopAt = total) {
  const chunks = Math.ceil(total / CHUNK);
  const interval = (seconds * 1000) / chunks;
  let sent = 0;
  const timer = setInterval(() => {
    if (res.destroyed) return clearInterval(timer);
    if (sent >= stopAt) {
      clearInterval(timer);
      return res.destroy();
    }
    const length = Math.min(CHUNK, total - sent);
    res.write(patternBytes(sent, length));
    sent += length;
    if (sent >= total) {
      clearInterval(timer);
      res.end();
    }
    return undefined;
  }, interval);
  res.on('close', () => clearInterval(timer));
}

// Serves the service's download cases; false when the path is none of them.
function serveServiceDownload(res, url) {
  switch (url.pathname) {
    case '/downloads':
      res.writeHead(200, { 'Content-Type': 'text/html; charset=utf-8', 'Cache-Control': 'no-store' });
      res.end(PAGE);
      return true;
    case '/files/notes.txt':
      res.writeHead(200, { 'Content-Type': 'text/plain; charset=utf-8', 'Content-Length': Buffer.byteLength(NOTES) });
      res.end(NOTES);
      return true;
    case '/download/large.bin':
      res.writeHead(200, attachmentHeaders('large.bin', LARGE_BYTES));
      trickle(res, LARGE_BYTES, secondsParameter(url, 4));
      return true;
    case '/download/broken.bin':
      res.writeHead(200, attachmentHeaders('broken.bin', BROKEN_BYTES));
      trickle(res, BROKEN_BYTES, secondsParameter(url, 2), BROKEN_BYTES / 4);
      return true;
    default:
      return false;
  }
}

// Serves the download site's page that starts a download of its own; false for other paths.
function serveOtherOriginDownload(res, url) {
  if (url.pathname === '/site/try-download') {
    res.writeHead(200, { 'Content-Type': 'text/html; charset=utf-8', 'Cache-Control': 'no-store' });
    res.end(OTHER_ORIGIN_PAGE);
    return true;
  }
  if (url.pathname === '/site/file.bin') {
    const body = patternBytes(0, 1024);
    res.writeHead(200, attachmentHeaders('from-elsewhere.bin', body.length));
    res.end(body);
    return true;
  }
  return false;
}

module.exports = { serveServiceDownload, serveOtherOriginDownload, patternBytes, NOTES, LARGE_BYTES, BROKEN_BYTES };
