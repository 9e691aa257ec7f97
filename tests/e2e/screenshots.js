'use strict';
// Takes the README's screenshots of the real client under Xvfb: the start page after a failed
// connect (light and dark) and the service window with the update prompt.
//
//   tests/e2e/with-display.sh BUILD_DIR node tests/e2e/screenshots.js OUTPUT_DIR
const fs = require('node:fs');
const path = require('node:path');
const { execFileSync } = require('node:child_process');
const { startService, startClient, pressConnectToFail, visibleWindows, waitUntil } = require('./harness');

const output = path.resolve(process.argv[2] || 'docs/screenshots');
const sleep = (ms) => new Promise((resolve) => setTimeout(resolve, ms));

function shoot(window, name) {
  execFileSync('import', ['-window', window.id, path.join(output, name)]);
  console.log(`wrote ${path.join(output, name)}`);
}

// The start page after a failed connect.
async function failedStartPage(env) {
  const client = await startClient({ driver: true, env });
  await client.waitForLine(/window main: load finished/);
  await pressConnectToFail(client);
  const launcher = await waitUntil(() => visibleWindows().find((w) => w.width === 640), 15000, 'the launcher');
  // Let the freshly mapped window paint before it is captured.
  await sleep(2500);
  return { client, launcher };
}

async function main() {
  fs.mkdirSync(output, { recursive: true });
  const service = await startService({ downloads: 'newer' });
  try {
    for (const [name, env] of [['start-page-light.png', {}], ['start-page-dark.png', { GTK_THEME: 'Adwaita:dark' }]]) {
      const { client, launcher } = await failedStartPage(env);
      shoot(launcher, name);
      await client.stop();
    }
    const client = await startClient({ driver: true });
    await client.waitForLine(/window update created/);
    await sleep(1500);
    const main = visibleWindows().find((w) => w.width === 1180);
    const screen = { id: 'root' };
    shoot(main, 'service-window.png');
    shoot(screen, 'update-prompt.png');
    await client.stop();
  } finally {
    await service.stop();
  }
}

main().catch((error) => {
  console.error(error);
  process.exit(1);
});
