'use strict';
// Takes the README's screenshots of the real client under Xvfb: the start page after a failed
// connect (light and dark) and the service window with the update prompt over it.
//
//   tests/e2e/with-display.sh BUILD_DIR node tests/e2e/screenshots.js OUTPUT_DIR
const fs = require('node:fs');
const path = require('node:path');
const { execFileSync } = require('node:child_process');
const { startService, startClient, pressConnectToFail, visibleWindows, waitUntil } = require('./harness');

const output = path.resolve(process.argv[2] || 'docs/screenshots');
const sleep = (ms) => new Promise((resolve) => setTimeout(resolve, ms));

// Cut from the whole screen: what is seen there is what the window shows.
function shoot(window, name) {
  const area = window ? ['-crop', `${window.width}x${window.height}+${window.x}+${window.y}`, '+repage'] : [];
  execFileSync('import', ['-window', 'root', ...area, path.join(output, name)]);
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
  // The start page with nothing over it: the download page lists no newer version.
  let service = await startService({ downloads: 'current' });
  try {
    for (const [name, env] of [['start-page-light.png', {}], ['start-page-dark.png', { GTK_THEME: 'Adwaita:dark' }]]) {
      const { client, launcher } = await failedStartPage(env);
      shoot(launcher, name);
      await client.stop();
    }
  } finally {
    await service.stop();
  }
  // The service window with the update prompt over it.
  service = await startService({ downloads: 'newer' });
  try {
    const client = await startClient({ driver: true });
    await client.waitForLine(/window update created/);
    await sleep(2500);
    shoot(visibleWindows().find((w) => w.width === 1180), 'service-window.png');
    await client.stop();
  } finally {
    await service.stop();
  }
}

main().catch((error) => {
  console.error(error);
  process.exit(1);
});
