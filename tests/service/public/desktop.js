// The script of the desktop test pages (desktop_pages.js): documents the page makes itself for its
// frames, a download of a file it makes, leaving on its own, and what its frames report.
'use strict';

window.frameReports = [];
window.addEventListener('message', (event) => {
  window.frameReports.push({ origin: event.origin, ...event.data });
});

const made = document.getElementById('made-frames');
if (made) {
  const blobFrame = document.createElement('iframe');
  blobFrame.id = 'frame-blob';
  blobFrame.src = URL.createObjectURL(new Blob(['<p id="made">Made by the page</p>'], { type: 'text/html' }));
  const dataFrame = document.createElement('iframe');
  dataFrame.id = 'frame-data';
  dataFrame.src = 'data:text/html,<p id="data">A data document</p>';
  made.append(blobFrame, dataFrame);
}

const download = document.getElementById('link-blob-download');
if (download) {
  download.href = URL.createObjectURL(new Blob(['made by the page\n'], { type: 'text/plain' }));
  download.download = 'made-by-the-page.txt';
}

if (document.body.dataset.leave) location.replace(document.body.dataset.leave);
