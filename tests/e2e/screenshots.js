'use strict';
// Takes the README's screenshots of the real client under Xvfb: the start page after a failed
// connect (light and dark), the service window with the update prompt over it, the downloads
// corner window over the service window, and a permission prompt.
//
//   tests/e2e/with-display.sh BUILD_DIR node tests/e2e/screenshots.js OUTPUT_DIR
const fs = require('node:fs');
const path = require('node:path');
const { execFileSync } = require('node:child_process');
const { startService, startClient, pressConnectToFail, visibleWindows, until, windowLabelled, toolEnv } =
  require('./harness');

const output = path.resolve(process.argv[2] || 'docs/screenshots');

// Cut from the whole screen: what is seen there is what the window shows.
function shoot(window, name) {
  const area = window ? ['-crop', `${window.width}x${window.height}+${window.x}+${window.y}`, '+repage'] : [];
  execFileSync('import', ['-window', 'root', ...area, path.join(output, name)], { env: toolEnv });
  console.log(`wrote ${path.join(output, name)}`);
}

// The smallest area that holds all the windows.
function around(...windows) {
  const x = Math.min(...windows.map((w) => w.x));
  const y = Math.min(...windows.map((w) => w.y));
  const width = Math.max(...windows.map((w) => w.x + w.width)) - x;
  const height = Math.max(...windows.map((w) => w.y + w.height)) - y;
  return { x, y, width, height };
}

// Resolves once the window's page has drawn two frames since the call: what it shows is on screen.
function painted(client, label) {
  return client.call(label, `await new Promise((resolve) => requestAnimationFrame(() => requestAnimationFrame(resolve)));
    return true;`);
}

// Runs `use` with a driver client, and ends the client however `use` ends.
async function withClient(options, use) {
  const client = await startClient({ driver: true, ...options });
  try {
    return await use(client);
  } finally {
    await client.stop();
  }
}

// The start page after a failed connect.
function failedStartPage(env, name) {
  return withClient({ env }, async (client) => {
    await client.waitForEvent({ event: 'load-finished', window: 'main' });
    await pressConnectToFail(client);
    await client.waitForPage('launcher', "return document.getElementById('status').textContent.startsWith('Could not');");
    const launcher = await windowLabelled('launcher', 15000);
    await painted(client, 'launcher');
    shoot(launcher, name);
  });
}

async function main() {
  fs.mkdirSync(output, { recursive: true });
  // The start page with nothing over it: the download page lists no newer version.
  let service = await startService({ downloads: 'current' });
  try {
    await failedStartPage({}, 'start-page-light.png');
    await failedStartPage({ GTK_THEME: 'Adwaita:dark' }, 'start-page-dark.png');
  } finally {
    await service.stop();
  }
  // The service window with the update prompt over it.
  service = await startService({ downloads: 'newer' });
  try {
    await withClient({}, async (client) => {
      await client.waitForEvent({ event: 'created', window: 'update' });
      await client.waitForPage('update', "return document.getElementById('download').textContent !== '';");
      const main = await windowLabelled('main', 15000);
      await until('the prompt', () => visibleWindows().some((w) => w.label === 'update'), 15000);
      await painted(client, 'main');
      await painted(client, 'update');
      shoot(main, 'service-window.png');
    });
  } finally {
    await service.stop();
  }
  // The service's downloads page with a file just downloaded, and a notification permission
  // prompt over the service window.
  service = await startService({ downloads: 'current' });
  try {
    await withClient({}, async (client) => {
      await client.waitForLine(/window main: load finished https:\/\/quorvale\.app\/$/);
      await client.call('main', "location.assign('/downloads'); return null;");
      await client.waitForLine(/window main: load finished https:\/\/quorvale\.app\/downloads/);
      await client.call('main', "document.getElementById('link-dl-attachment').click(); return null;");
      await until('the download to finish', async () => (await client.call('downloads',
        "return document.querySelectorAll('section button').length")).value === 1, 20000);
      const main = await windowLabelled('main', 15000);
      await until('the corner', () => visibleWindows().some((w) => w.label === 'downloads'), 15000);
      await painted(client, 'main');
      await painted(client, 'downloads');
      shoot(main, 'downloads.png');

      // Rows leave after five seconds; the prompt is shot over the page without them.
      await until('the corner to hide', () => !visibleWindows().some((w) => w.label === 'downloads'), 15000);
      await client.call('main', "location.assign('/'); return null;");
      await client.waitForLine(/window main: load finished https:\/\/quorvale\.app\/$/);
      // A call from the driver counts as the user's click, which a prompt needs.
      await client.call('main', 'Notification.requestPermission(); return null;');
      await client.waitForLine(/permission prompt: /);
      const prompt = await until('the prompt', () => visibleWindows().find((w) => w.dialog), 15000);
      await painted(client, 'main');
      await new Promise((resolve) => setTimeout(resolve, 500));
      shoot(around(main, prompt), 'permission-prompt.png');
    });
  } finally {
    await service.stop();
  }
}

main().catch((error) => {
  console.error(error);
  process.exitCode = 1;
});
