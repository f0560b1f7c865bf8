// A small harness around playwright-core: a loopback file server for the built page, one
// browser, a fresh context per test with the fake bridge, and a closing tally line.
import { existsSync, mkdirSync, readFileSync, statSync } from 'node:fs';
import { createServer } from 'node:http';
import { delimiter, extname, join, normalize, resolve, sep } from 'node:path';
import { chromium } from 'playwright-core';
import { installFakeBridge } from './fakeBridge.js';

const CONTENT_TYPES = {
  '.html': 'text/html',
  '.js': 'text/javascript',
  '.css': 'text/css',
  '.png': 'image/png',
  '.jpg': 'image/jpeg',
  '.woff': 'font/woff',
  '.woff2': 'font/woff2',
};

export function findChromium() {
  if (process.env.CHROMIUM_PATH) return process.env.CHROMIUM_PATH;
  for (const folder of (process.env.PATH || '').split(delimiter)) {
    for (const name of ['chromium', 'chromium-browser']) {
      const candidate = join(folder, name);
      if (existsSync(candidate) && statSync(candidate).isFile()) return candidate;
    }
  }
  return '/usr/bin/chromium';
}

// Serves the build output the way the shell does: unknown paths fall back to index.html.
export function serveFolder(root) {
  const rootPath = resolve(root);
  const server = createServer((request, response) => {
    let pathname;
    try {
      pathname = decodeURIComponent(new URL(request.url, 'http://loopback').pathname);
    } catch {
      pathname = '/';
    }
    const candidates = [pathname, `${pathname}.html`, join(pathname, 'index.html'), '/index.html'];
    for (const candidate of candidates) {
      const file = normalize(join(rootPath, candidate));
      if (!file.startsWith(rootPath + sep)) continue;
      if (existsSync(file) && statSync(file).isFile()) {
        response.writeHead(200, {
          'Content-Type': CONTENT_TYPES[extname(file)] || 'application/octet-stream',
          'Cache-Control': 'no-store',
        });
        response.end(readFileSync(file));
        return;
      }
    }
    response.writeHead(404).end();
  });
  return new Promise((resolveServer) => {
    server.listen(0, '127.0.0.1', () => resolveServer(server));
  });
}

const DEFAULT_SETTINGS = {
  serverUrl: 'https://api.tallgrove.example.com',
  installPath: '~/Games/TallGrove',
  autoUpdate: true,
  rememberMe: false,
  language: 'en',
};

function corsHeaders() {
  return {
    'Access-Control-Allow-Origin': '*',
    'Access-Control-Allow-Headers': 'Authorization, Content-Type',
    'Access-Control-Allow-Methods': 'GET, POST, OPTIONS',
  };
}

export async function createHarness({ distDir, screenshotDir }) {
  if (!existsSync(join(distDir, 'index.html'))) {
    throw new Error(`no build found in ${distDir}; run "npm run build" first`);
  }
  mkdirSync(screenshotDir, { recursive: true });
  const server = await serveFolder(distDir);
  const baseUrl = `http://127.0.0.1:${server.address().port}`;
  const browser = await chromium.launch({
    executablePath: findChromium(),
    headless: true,
    args: [
      '--disable-gpu',
      '--disable-quic',
      '--no-first-run',
      '--disable-background-networking',
      '--disable-component-update',
      '--disable-sync',
      // Nothing but the loopback page server may be reached, whatever the page asks for.
      '--host-resolver-rules=MAP * ~NOTFOUND, EXCLUDE 127.0.0.1',
    ],
  });

  // Opens the page with a fake bridge answering from `table` and a stand-in for the
  // settings server: `settings` is the GET answer ({ status } for a failure, { hang: true }
  // for no answer at all); POSTs answer `saveStatus` and are recorded.
  async function open({ table = {}, settings = {}, saveStatus = 200, viewport = { width: 1024, height: 768 } } = {}) {
    const context = await browser.newContext({ viewport });
    const settingsRequests = [];
    const consoleLines = [];
    const blockedRequests = [];
    await context.route('**/*', async (route) => {
      const request = route.request();
      const url = new URL(request.url());
      if (url.origin === baseUrl) return route.continue();
      if (url.pathname !== '/settings') {
        blockedRequests.push(request.url());
        return route.abort();
      }
      if (request.method() === 'OPTIONS') return route.fulfill({ status: 204, headers: corsHeaders() });
      settingsRequests.push({
        method: request.method(),
        url: request.url(),
        authorization: await request.headerValue('authorization'),
        contentType: await request.headerValue('content-type'),
        body: request.postData(),
      });
      if (request.method() === 'POST') return route.fulfill({ status: saveStatus, headers: corsHeaders(), body: '' });
      if (settings.hang) return undefined;
      if (settings.status) return route.fulfill({ status: settings.status, headers: corsHeaders(), body: 'no' });
      return route.fulfill({
        status: 200,
        headers: { ...corsHeaders(), 'Content-Type': 'application/json' },
        body: JSON.stringify(settings.body ?? DEFAULT_SETTINGS),
      });
    });
    const page = await context.newPage();
    page.on('console', (message) => consoleLines.push(`${message.type()}: ${message.text()}`));
    page.on('pageerror', (error) => consoleLines.push(`pageerror: ${error.message}`));
    await page.addInitScript(installFakeBridge, table);
    await page.goto(`${baseUrl}/`);
    const bridge = {
      calls: (cmd) => page.evaluate((name) => window.__fakeBridge.callsOf(name), cmd),
      commands: () => page.evaluate(() => window.__fakeBridge.commands()),
      setReply: (cmd, entry) => page.evaluate(([name, e]) => window.__fakeBridge.setReply(name, e), [cmd, entry]),
      release: (cmd, entry) => page.evaluate(([name, e]) => window.__fakeBridge.release(name, e), [cmd, entry]),
      heldCount: (cmd) => page.evaluate((name) => window.__fakeBridge.heldCount(name), cmd),
      emit: (payloads) => page.evaluate((p) => window.__fakeBridge.emit(p), payloads),
      waitForHeld: (cmd) =>
        page.waitForFunction((name) => window.__fakeBridge.heldCount(name) > 0, cmd, { timeout: 5000 }),
      waitForListener: () =>
        page.waitForFunction(() => window.__fakeBridge.listenerCount() > 0, null, { timeout: 5000 }),
    };
    // Colour transitions take 150 ms and the bar's width 200 ms: let them finish first.
    const screenshot = async (name) => {
      await page.waitForTimeout(350);
      await page.screenshot({ path: join(screenshotDir, `${name}-${viewport.width}x${viewport.height}.png`) });
    };
    return { page, context, bridge, settingsRequests, consoleLines, blockedRequests, screenshot };
  }

  const close = async () => {
    await browser.close();
    await new Promise((done) => server.close(done));
  };
  return { open, close, baseUrl };
}

export async function runTests(tests, harness) {
  let passed = 0;
  let failed = 0;
  for (const { name, run } of tests) {
    const opened = [];
    const open = async (options) => {
      const session = await harness.open(options);
      opened.push(session);
      return session;
    };
    try {
      await run({ open });
      // The page itself asks for nothing but its own files and the settings.
      const blocked = opened.flatMap((session) => session.blockedRequests);
      if (blocked.length) throw new Error(`unexpected requests: ${blocked.join(', ')}`);
      passed += 1;
      console.log(`ok - ${name}`);
    } catch (error) {
      failed += 1;
      console.log(`not ok - ${name}\n    ${String(error?.stack || error).split('\n').join('\n    ')}`);
      for (const session of opened) {
        if (session.consoleLines.length) console.log(`    page console:\n      ${session.consoleLines.join('\n      ')}`);
      }
    } finally {
      for (const session of opened) await session.context.close();
    }
  }
  return { passed, failed };
}
