'use strict';
// Takes the README's screenshots of the real client under Xvfb: the start page after a failed
// connect (light and dark) and the service window with the update prompt over it.
//
//   tests/e2e/with-display.sh BUILD_DIR node tests/e2e/screenshots.js OUTPUT_DIR
const fs = require('node:fs');
const path = require('node:path');
const { execFileSync } = require('node:child_process');
const { startService, startClient, pressConnectToFail, visibleWindows, waitUntil, toolEnv } = require('./harness');

const output = path.resolve(process.argv[2] || 'docs/screenshots');

// Cut from the whole screen: what is seen there is what the window shows.
function shoot(window, name) {
  const area = window ? ['-crop', `${window.width}x${window.height}+${window.x}+${window.y}`, '+repage'] : [];
  execFileSync('import', ['-window', 'root', ...area, path.join(output, name)], { env: toolEnv });
  console.log(`wrote ${path.join(output, name)}`);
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
    const launcher = await waitUntil(() => visibleWindows().find((w) => w.width === 640), 15000, 'the launcher');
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
      const main = await waitUntil(() => visibleWindows().find((w) => w.width === 1180), 15000, 'the service window');
      await waitUntil(() => visibleWindows().some((w) => w.width === 480), 15000, 'the prompt');
      await painted(client, 'main');
      await painted(client, 'update');
      shoot(main, 'service-window.png');
    });
  } finally {
    await service.stop();
  }
}

main().catch((error) => {
  console.error(error);
  process.exitCode = 1;
});
