import assert from 'node:assert/strict';

const AUTH = {
  message: 'Login successful',
  playerId: 'p-1001',
  username: 'Operator7',
  token: 'tok-abc',
  selectedSkinName: null,
  role: 'player',
};
const MIB = 1048576;

const gameVersion = (version, available = true) => ({
  version,
  available,
  objectsBaseUrl: 'https://files.invalid/objects',
  packages: [{ build_type: 'client', version, size: 3 * MIB, manifestUrl: 'https://files.invalid/m.json' }],
});

const plan = (updateType, overrides = {}) => ({
  version: '1.2.0',
  current_version: null,
  packages: [],
  total_download_size: 0,
  update_type: updateType,
  ...overrides,
});

const FRESH = plan('fresh', {
  packages: [
    { build_type: 'client', is_fresh_install: true, new_files: ['a', 'b'], changed_files: [], deleted_files: [], download_size: 1572864, change_ratio: 1 },
  ],
  total_download_size: 1572864,
});
const UPDATE = plan('update', {
  current_version: '1.1.0',
  packages: [
    { build_type: 'client', is_fresh_install: false, new_files: ['n'], changed_files: ['c1', 'c2'], deleted_files: ['old'], download_size: 13002342, change_ratio: 0.1 },
  ],
  total_download_size: 13002342,
});
const UP_TO_DATE = plan('up_to_date', { current_version: '1.2.0' });

function bridgeTable(overrides = {}) {
  return {
    'plugin:updater|check': { ok: null },
    login: { ok: AUTH },
    register: { ok: AUTH },
    logout: { ok: null },
    check_version: { byTarget: { client: { ok: gameVersion('1.2.0') }, server: { ok: gameVersion('1.1.5') } } },
    get_install_path: { ok: '~/Games/TallGrove' },
    check_for_updates: { ok: FRESH },
    install_or_update: { ok: null },
    verify_files: { ok: null },
    launch_game: { ok: null },
    cancel_download: { ok: null },
    'plugin:window|close': { ok: null },
    'plugin:shell|open': { ok: null },
    'plugin:process|restart': { ok: null },
    ...overrides,
  };
}

const progress = (status, fields = {}) => ({
  downloaded_bytes: 0,
  total_bytes: 0,
  progress_percent: 0,
  speed_mbps: 0,
  current_package: null,
  current_file: null,
  status,
  ...fields,
});

async function eventually(check, timeout = 5000) {
  const deadline = Date.now() + timeout;
  for (;;) {
    try {
      return await check();
    } catch (error) {
      if (Date.now() > deadline) throw error;
      await new Promise((done) => setTimeout(done, 25));
    }
  }
}

const textOf = async (page, selector) => (await page.locator(selector).innerText()).trim();
const expectText = (page, selector, expected) =>
  eventually(async () => assert.equal(await textOf(page, selector), expected));
const mainButton = (page) => page.getByTestId('main-button');

async function centreOf(locator) {
  const box = await locator.boundingBox();
  return [box.x + box.width / 2, box.y + box.height / 2];
}

// What a click at the element's centre lands on: the element itself (or a child of it).
async function expectHitAtCentre(page, locator) {
  const [x, y] = await centreOf(locator);
  const hit = await locator.evaluate((element, [px, py]) => {
    const top = document.elementFromPoint(px, py);
    return element === top || element.contains(top) ? 'the element' : top?.outerHTML.slice(0, 120);
  }, [x, y]);
  assert.equal(hit, 'the element', `at the centre of ${locator}`);
}

async function signIn(page, username = 'Operator7') {
  await page.fill('#username', username);
  await page.fill('#password', 'secret');
  await page.getByRole('button', { name: 'Login', exact: true }).click();
  await page.getByText('Mission Briefing').waitFor();
}

async function expectDashboard(page, { status, label, disabled, dot }) {
  await expectText(page, '[data-testid=status-text]', status);
  await expectText(page, '[data-testid=main-button]', label);
  assert.equal(await mainButton(page).isDisabled(), disabled, `main button disabled for ${label}`);
  const dotClass = await page.getByTestId('status-dot').getAttribute('class');
  assert.ok(dotClass.includes(dot), `dot ${dotClass} has ${dot}`);
}

const VIEWPORTS = [
  { width: 1024, height: 768 },
  { width: 800, height: 600 },
];

export const screenTests = [
  {
    name: 'login screen shows its texts and the login form only',
    async run({ open }) {
      for (const viewport of VIEWPORTS) {
        const { page, screenshot } = await open({ table: bridgeTable(), viewport });
        assert.equal(await page.title(), 'Halcyon Ironhold: Glass Harbor — Launcher');
        await page.getByText('Deploy — Login').waitFor();
        for (const text of ['Halcyon', 'Ironhold', 'Glass Harbor', 'Username', 'Password', 'Create new account']) {
          await page.getByText(text, { exact: true }).first().waitFor();
        }
        assert.equal(await page.locator('#email').count(), 0);
        assert.equal(await page.getAttribute('#username', 'placeholder'), 'Enter your username');
        assert.equal(await page.getAttribute('#password', 'type'), 'password');
        await page.evaluate(() => document.fonts.ready);
        const headingFont = await page.locator('h1').evaluate((el) => getComputedStyle(el).fontFamily);
        assert.match(headingFont, /Oswald/);
        await screenshot('login');
      }
    },
  },
  {
    name: 'browser validation stops empty fields and a malformed e-mail',
    async run({ open }) {
      const { page, bridge } = await open({ table: bridgeTable() });
      const submit = page.locator('button[type=submit]');
      await submit.click();
      await page.fill('#username', 'op');
      await submit.click();
      await page.getByText('Create new account').click();
      await page.fill('#password', 'pw');
      await page.fill('#email', 'not-an-email');
      await submit.click();
      assert.equal(await page.locator('#email:invalid').count(), 1);
      await page.waitForTimeout(150);
      const commands = await bridge.commands();
      assert.ok(!commands.includes('login') && !commands.includes('register'), commands.join(','));
      assert.equal(await submit.innerText(), 'CREATE ACCOUNT');
    },
  },
  {
    name: 'login busy state, refusal and mode switch keep what was typed',
    async run({ open }) {
      const { page, bridge, screenshot } = await open({ table: bridgeTable({ login: { hold: true } }) });
      await page.fill('#username', ' op7 ');
      await page.fill('#password', 'secret');
      await page.keyboard.press('Enter');
      await bridge.waitForHeld('login');
      await expectText(page, 'button[type=submit]', 'LOGGING IN…');
      for (const selector of ['#username', '#password', 'button[type=submit]']) {
        assert.ok(await page.locator(selector).isDisabled(), `${selector} disabled while busy`);
      }
      assert.ok(await page.getByText('Create new account').isDisabled());
      await screenshot('login-busy');
      assert.deepEqual((await bridge.calls('login'))[0].args, { username: ' op7 ', password: 'secret' });

      await bridge.release('login', { err: 'Login failed: Invalid username or password' });
      await expectText(page, '[role=alert]', 'Login failed: Invalid username or password');
      assert.equal(await page.inputValue('#username'), ' op7 ');
      assert.equal(await page.inputValue('#password'), 'secret');
      assert.ok(await page.locator('#username').isEnabled());
      await screenshot('login-error');

      await page.getByText('Create new account').click();
      assert.equal(await page.locator('[role=alert]').count(), 0);
      await page.getByText('Create Account', { exact: true }).first().waitFor();
      await page.fill('#email', 'op7@example.org');
      await page.getByText('Already have an account? Login').click();
      assert.equal(await page.locator('#email').count(), 0);
      await page.getByText('Create new account').click();
      assert.equal(await page.inputValue('#email'), 'op7@example.org');
      assert.equal(await page.inputValue('#username'), ' op7 ');
    },
  },
  {
    name: 'an empty refusal reads "Authentication failed"',
    async run({ open }) {
      const { page } = await open({ table: bridgeTable({ login: { err: '' } }) });
      await page.fill('#username', 'op');
      await page.fill('#password', 'pw');
      await page.keyboard.press('Enter');
      await expectText(page, '[role=alert]', 'Authentication failed');
    },
  },
  {
    name: 'registration sends all three texts and reaches the dashboard',
    async run({ open }) {
      const { page, bridge } = await open({ table: bridgeTable({ register: { hold: true } }) });
      await page.getByText('Create new account').click();
      await page.fill('#username', 'newbie');
      await page.fill('#email', 'newbie@example.org');
      await page.fill('#password', 'pw');
      await page.keyboard.press('Enter');
      await bridge.waitForHeld('register');
      await expectText(page, 'button[type=submit]', 'CREATING ACCOUNT…');
      assert.deepEqual((await bridge.calls('register'))[0].args, {
        username: 'newbie',
        email: 'newbie@example.org',
        password: 'pw',
      });
      await bridge.release('register', { ok: { ...AUTH, username: 'newbie' } });
      await page.getByText('Mission Briefing').waitFor();
      await expectText(page, '[data-testid=operator]', 'newbie');
    },
  },
  {
    name: 'dashboard after login: figures, fresh plan and layout at both sizes',
    async run({ open }) {
      for (const viewport of VIEWPORTS) {
        const { page, bridge, settingsRequests, screenshot } = await open({ table: bridgeTable(), viewport });
        await signIn(page);
        await expectDashboard(page, { status: 'Ready to install', label: 'INSTALL', disabled: false, dot: 'animate-pulse' });
        await expectText(page, '[data-testid=client-version]', '1.2.0');
        await expectText(page, '[data-testid=server-version]', '1.1.5');
        await expectText(page, '[data-testid=update-summary]', 'Fresh install 1.2.0 — 2 MB to download');
        await expectText(page, '[data-testid=operator]', 'Operator7');
        assert.equal(await page.getByTestId('installed-version').count(), 0);
        assert.deepEqual((await bridge.calls('check_for_updates'))[0].args, {
          installPath: '~/Games/TallGrove',
          target: 'client',
        });
        assert.equal(settingsRequests[0].method, 'GET');
        assert.equal(settingsRequests[0].authorization, 'Bearer null');
        assert.equal(settingsRequests[0].contentType, 'application/json');

        const main = await page.locator('section').first().boundingBox();
        const side = await page.locator('aside').boundingBox();
        if (viewport.width >= 1024) assert.ok(side.x > main.x + main.width - 1, 'side column beside the main card');
        else assert.ok(side.y > main.y + main.height - 1, 'side column below the main card');
        await page.evaluate(() => document.fonts.ready);
        const fontFiles = await page.evaluate(() =>
          performance
            .getEntriesByType('resource')
            .map((entry) => entry.name.split('/').pop())
            .filter((name) => /\.woff2?$/.test(name)),
        );
        // Latin text only: the subset split keeps every other face unloaded, and woff2 wins.
        assert.ok(fontFiles.length >= 4, fontFiles.join(','));
        for (const file of fontFiles) assert.match(file, /^(oswald|barlow)-latin-\d00-normal-.+\.woff2$/);
        await screenshot('dashboard');
      }
    },
  },
  {
    name: 'dashboard per status: ready, server ready, update, unavailable, error, playing',
    async run({ open }) {
      {
        const { page, bridge, screenshot } = await open({ table: bridgeTable({ check_for_updates: { ok: UP_TO_DATE } }) });
        await signIn(page);
        await expectDashboard(page, { status: 'Ready to play', label: 'PLAY', disabled: false, dot: 'bg-varn-success' });
        await expectText(page, '[data-testid=installed-version]', '1.2.0');
        assert.equal(await page.getByTestId('update-summary').count(), 0);
        await screenshot('dashboard-ready');
        await page.getByRole('button', { name: 'Dedicated Server' }).click();
        await expectDashboard(page, { status: 'Server ready', label: 'START SERVER', disabled: false, dot: 'bg-varn-success' });
        assert.equal((await bridge.calls('check_for_updates')).at(-1).args.target, 'server');
        assert.equal(await page.getByRole('button', { name: 'Dedicated Server' }).getAttribute('aria-pressed'), 'true');

        await bridge.setReply('launch_game', { hold: true });
        await mainButton(page).click();
        await bridge.waitForHeld('launch_game');
        await expectDashboard(page, { status: 'Verifying files...', label: 'VERIFYING...', disabled: true, dot: 'animate-pulse' });
        assert.deepEqual((await bridge.calls('launch_game'))[0].args, {
          token: 'tok-abc',
          installPath: '~/Games/TallGrove',
          target: 'server',
        });
        await bridge.emit([progress('launched', { progress_percent: 100 })]);
        await expectDashboard(page, { status: 'Server is running', label: 'PLAYING', disabled: true, dot: 'animate-pulse' });
        assert.ok(await page.getByText('Verify Game Files').isDisabled());
        assert.equal(await page.getByTestId('progress').count(), 0);
        await screenshot('dashboard-playing');
        await bridge.release('launch_game', { ok: null });
        await expectDashboard(page, { status: 'Server ready', label: 'START SERVER', disabled: false, dot: 'bg-varn-success' });
      }
      {
        const { page, screenshot } = await open({ table: bridgeTable({ check_for_updates: { ok: UPDATE } }) });
        await signIn(page);
        await expectDashboard(page, { status: 'Ready to install', label: 'UPDATE', disabled: false, dot: 'animate-pulse' });
        await expectText(page, '[data-testid=update-summary]', 'Update 1.1.0 → 1.2.0 — 3 files, 1 removed — 12 MB to download');
        await expectText(page, '[data-testid=installed-version]', '1.1.0');
        await screenshot('dashboard-update');
      }
      {
        const { page, bridge } = await open({
          table: bridgeTable({ check_version: { byTarget: { client: { ok: gameVersion('1.2.0', false) }, server: { ok: gameVersion('1.1.5') } } } }),
        });
        await signIn(page);
        await expectDashboard(page, { status: 'No game version available on server', label: 'REFRESH', disabled: false, dot: 'animate-pulse' });
        assert.equal((await bridge.calls('get_install_path')).length, 0);
        await mainButton(page).click();
        await eventually(async () => assert.equal((await bridge.calls('check_version')).length, 4));
      }
      {
        const { page, bridge, screenshot } = await open({ table: bridgeTable({ check_version: { err: 'Failed to check version: Failed to fetch game version' } }) });
        await signIn(page);
        await expectDashboard(page, { status: 'Error', label: 'CHECK', disabled: false, dot: 'bg-varn-error' });
        await expectText(page, '[role=alert]', 'Failed to check game version');
        await expectText(page, '[data-testid=client-version]', '0.0.0');
        await screenshot('dashboard-error');
        // "CHECK" after a failed first check starts the install flow, not a check.
        await bridge.setReply('install_or_update', { err: 'Failed to install: disk full' });
        await mainButton(page).click();
        await expectText(page, '[role=alert]', 'Download failed: Failed to install: disk full');
        assert.equal((await bridge.calls('install_or_update')).length, 1);
      }
    },
  },
  {
    name: 'progress block while downloading: figures, cancel and the checks that follow',
    async run({ open }) {
      for (const viewport of VIEWPORTS) {
        const { page, bridge, screenshot } = await open({ table: bridgeTable({ install_or_update: { hold: true } }), viewport });
        await signIn(page);
        await expectDashboard(page, { status: 'Ready to install', label: 'INSTALL', disabled: false, dot: 'animate-pulse' });
        await bridge.waitForListener();
        await mainButton(page).click();
        await bridge.waitForHeld('install_or_update');
        await expectDashboard(page, { status: 'Downloading...', label: 'INSTALLING...', disabled: true, dot: 'animate-pulse' });
        assert.equal(await page.getByTestId('progress').count(), 0, 'no block before the first event');

        await bridge.emit([progress('checking', { progress_percent: 30 })]);
        await page.waitForTimeout(50);
        assert.equal(await page.getByTestId('progress').count(), 0, 'a checking event during an install is dropped');

        await bridge.emit([
          progress('downloading', { downloaded_bytes: 1572864, total_bytes: 3 * MIB, progress_percent: 50, speed_mbps: 1.5, current_package: 'client', current_file: 'a' }),
        ]);
        await page.getByTestId('progress').waitFor();
        const block = await textOf(page, '[data-testid=progress]');
        for (const part of ['DOWNLOADING', '50%', '2 MB / 3 MB', '1.5 MB/s', 'CANCEL DOWNLOAD']) {
          assert.ok(block.includes(part), `${part} in ${JSON.stringify(block)}`);
        }
        await screenshot('progress-downloading');

        // Thousands of events in one batch: only the last one shows.
        const many = Array.from({ length: 5000 }, (_, i) =>
          progress('downloading', { downloaded_bytes: i * 1000, total_bytes: 5000 * 1000, progress_percent: (i / 5000) * 140, speed_mbps: 2.25 }),
        );
        await bridge.emit(many);
        await eventually(async () => assert.ok((await textOf(page, '[data-testid=progress]')).includes('100%')));
        await eventually(async () => {
          const width = await page.locator('[data-testid=progress] .bg-gradient-to-r').evaluate((el) => el.style.width);
          assert.equal(width, '100%');
        });

        await page.getByText('Cancel Download').click();
        await eventually(async () => assert.equal((await bridge.calls('cancel_download')).length, 1));
        const checksBefore = (await bridge.calls('check_version')).length;
        await bridge.emit([progress('cancelled', { total_bytes: 3 * MIB })]);
        await eventually(async () => assert.equal((await bridge.calls('check_version')).length, checksBefore + 2));
        await expectDashboard(page, { status: 'Ready to install', label: 'INSTALL', disabled: false, dot: 'animate-pulse' });
        await bridge.release('install_or_update', { ok: null });
        await eventually(async () => assert.equal((await bridge.calls('check_version')).length, checksBefore + 4));
        await expectDashboard(page, { status: 'Ready to install', label: 'INSTALL', disabled: false, dot: 'animate-pulse' });
      }
    },
  },
  {
    name: 'progress block while verifying and while checking',
    async run({ open }) {
      for (const viewport of VIEWPORTS) {
        const { page, bridge, screenshot } = await open({
          table: bridgeTable({ check_for_updates: { ok: UP_TO_DATE }, verify_files: { hold: true } }),
          viewport,
        });
        await signIn(page);
        await expectDashboard(page, { status: 'Ready to play', label: 'PLAY', disabled: false, dot: 'bg-varn-success' });
        await bridge.waitForListener();
        await page.getByText('Verify Game Files').click();
        await bridge.waitForHeld('verify_files');
        await bridge.emit([progress('verifying', { downloaded_bytes: MIB, total_bytes: 4 * MIB, progress_percent: 25, current_file: 'bin/game' })]);
        await page.getByTestId('progress').waitFor();
        const block = await textOf(page, '[data-testid=progress]');
        assert.ok(block.startsWith('VERIFYING FILES') && block.includes('25%'), block);
        assert.ok(!block.includes('MB/s') && !block.includes('CANCEL'), block);
        await expectDashboard(page, { status: 'Verifying files...', label: 'VERIFYING...', disabled: true, dot: 'animate-pulse' });
        await screenshot('progress-verifying');

        await bridge.setReply('check_for_updates', { hold: true });
        await bridge.release('verify_files', { ok: null });
        await bridge.waitForHeld('check_for_updates');
        await bridge.emit([progress('checking', { progress_percent: 40.5, current_file: 'bin/game' })]);
        await eventually(async () => assert.ok((await textOf(page, '[data-testid=progress]')).startsWith('CHECKING FILES')));
        assert.ok((await textOf(page, '[data-testid=progress]')).includes('41%'));
        // While checking, the label follows the plan's type, not the earlier "ready".
        await expectDashboard(page, { status: 'Checking for updates...', label: 'INSTALL', disabled: true, dot: 'animate-pulse' });
        await page.getByTestId('progress').scrollIntoViewIfNeeded();
        await screenshot('progress-checking');
        await bridge.release('check_for_updates', { ok: UP_TO_DATE });
        await expectDashboard(page, { status: 'Ready to play', label: 'PLAY', disabled: false, dot: 'bg-varn-success' });
        assert.equal(await page.getByTestId('progress').count(), 0);
      }
    },
  },
  {
    name: 'update bar: offer, busy, a failure that outlasts the sign-in until dismissed, then restart',
    async run({ open }) {
      for (const viewport of VIEWPORTS) {
        const offer = { rid: 7, version: '0.2.0', currentVersion: '0.1.0', date: '2026-09-10', body: 'Fixes', rawJson: {} };
        const { page, bridge, screenshot } = await open({
          table: bridgeTable({ 'plugin:updater|check': { ok: offer }, 'plugin:updater|download_and_install': { hold: true } }),
          viewport,
        });
        const banner = page.getByRole('status');
        await eventually(async () => assert.ok((await banner.innerText()).includes('LAUNCHER UPDATE 0.2.0 AVAILABLE')));
        const bannerBox = await banner.boundingBox();
        assert.equal(bannerBox.y, 0);
        assert.equal(Math.round(bannerBox.width), viewport.width);
        await page.evaluate(() => document.fonts.ready);
        await screenshot('banner-login');

        const button = banner.getByRole('button', { name: /Update & Restart|Updating…/ });
        const failure = page.getByTestId('launcher-update-error');
        await button.click();
        await bridge.waitForHeld('plugin:updater|download_and_install');
        await expectText(page, '[role=status] button', 'UPDATING…');
        assert.ok(await button.isDisabled());
        assert.deepEqual((await bridge.calls('plugin:updater|download_and_install'))[0].args, { rid: 7 });
        // Failed on the login screen: the bar says so there, and still after the sign-in.
        await bridge.release('plugin:updater|download_and_install', { err: 'network down' });
        await expectText(page, '[data-testid=launcher-update-error] p', 'Launcher update failed: network down');
        await expectText(page, '[role=status] button >> nth=0', 'UPDATE & RESTART');
        await screenshot('banner-login-failed');
        await signIn(page);
        await expectDashboard(page, { status: 'Ready to install', label: 'INSTALL', disabled: false, dot: 'animate-pulse' });
        await expectText(page, '[data-testid=launcher-update-error] p', 'Launcher update failed: network down');
        assert.equal(await page.getByTestId('main-button').locator('xpath=..').getByRole('alert').count(), 0,
          'the failure is not repeated in the dashboard box');
        await screenshot('banner-dashboard-failed');
        await banner.getByRole('button', { name: 'Dismiss' }).click();
        assert.equal(await failure.count(), 0);

        // A new attempt clears the old text; its own failure shows instead.
        await button.click();
        await bridge.waitForHeld('plugin:updater|download_and_install');
        assert.equal(await failure.count(), 0);
        await bridge.release('plugin:updater|download_and_install', { err: 'signature verification failed' });
        await expectText(page, '[data-testid=launcher-update-error] p', 'Launcher update failed: signature verification failed');
        await expectText(page, '[role=status] button >> nth=0', 'UPDATE & RESTART');

        await bridge.setReply('plugin:updater|download_and_install', { ok: null });
        await button.click();
        await eventually(async () => assert.equal((await bridge.calls('plugin:process|restart')).length, 1));
      }
    },
  },
  {
    name: 'with the update bar shown every control of the screen below stays visible and clickable',
    async run({ open }) {
      const offer = { rid: 7, version: '0.2.0', currentVersion: '0.1.0', date: '', body: '', rawJson: {} };
      for (const viewport of VIEWPORTS) {
        const { page, bridge, screenshot } = await open({
          table: bridgeTable({ 'plugin:updater|check': { ok: offer } }),
          viewport,
        });
        await page.getByRole('status').waitFor();
        const barBottom = async () => {
          const box = await page.getByRole('status').boundingBox();
          return box.y + box.height;
        };
        // The login form below the bar, at the top of its scroll area too.
        await page.getByTestId('screen').evaluate((screen) => screen.scrollTo(0, 0));
        for (const locator of [page.locator('#username'), page.getByRole('button', { name: 'Login', exact: true })]) {
          await expectHitAtCentre(page, locator);
        }
        await signIn(page);
        await expectDashboard(page, { status: 'Ready to install', label: 'INSTALL', disabled: false, dot: 'animate-pulse' });
        for (const name of ['Logout', 'Exit']) await expectHitAtCentre(page, page.getByRole('button', { name }));
        for (const locator of [page.locator('header h1'), page.getByTestId('operator')]) {
          const box = await locator.boundingBox();
          assert.ok(box.y >= (await barBottom()) - 0.5, 'below the bar');
        }
        await screenshot('banner-header');
        // Scrolled down, the header goes under nothing but its own scroll area's edge.
        await page.getByText('Verify Game Files').scrollIntoViewIfNeeded();
        await expectHitAtCentre(page, page.getByText('Verify Game Files'));
        await page.getByTestId('screen').evaluate((screen) => screen.scrollTo(0, 0));

        await page.mouse.click(...(await centreOf(page.getByRole('button', { name: 'Exit' }))));
        await eventually(async () => assert.equal((await bridge.calls('plugin:window|close')).length, 1));
        await page.mouse.click(...(await centreOf(page.getByRole('button', { name: 'Logout' }))));
        await page.getByText('Deploy — Login').waitFor();
      }
    },
  },
  {
    name: 'the dashboard has three columns across the width at 1024 pixels and one at 800',
    async run({ open }) {
      for (const viewport of VIEWPORTS) {
        const { page } = await open({ table: bridgeTable(), viewport });
        await signIn(page);
        const area = await page.locator('main').boundingBox();
        const main = await page.locator('main section').first().boundingBox();
        const side = await page.locator('aside').boundingBox();
        const width = await page.getByTestId('screen').evaluate((screen) => screen.clientWidth);
        // The document never scrolls, so no scroll bar takes width from what the breakpoint reads.
        assert.deepEqual(
          await page.evaluate(() => [document.documentElement.scrollHeight <= innerHeight, innerWidth]),
          [true, viewport.width],
        );
        const near = (a, b, what) => assert.ok(Math.abs(a - b) <= 1, `${what}: ${a} vs ${b}`);
        near(main.x, area.x + 24, 'left edge');
        if (viewport.width >= 1024) {
          near(area.width, width, 'the body spans the window');
          near(side.x + side.width, area.x + area.width - 24, 'right edge');
          near(main.width, ((area.width - 48 - 2 * 24) / 3) * 2 + 24, 'the main card spans two of three columns');
          near(side.y, main.y, 'the side column beside the main card');
        } else {
          near(main.width, area.width - 48, 'one column');
          near(side.width, main.width, 'the side column as wide');
          assert.ok(side.y > main.y + main.height - 1, 'side column below the main card');
        }
      }
    },
  },
  {
    name: 'a long error with a URL wraps inside its box on both screens',
    async run({ open }) {
      const url = `https://files.tallgrove.example.com/game-files/client/objects/${'9f2c'.repeat(16)}?session=${'a7'.repeat(40)}`;
      const native = `Failed to install: error sending request for url (${url}): connection reset by peer while reading the body`;
      const text = native.length >= 300 ? native : `${native} ${'x'.repeat(299 - native.length)}`;
      assert.ok(text.length >= 300);
      const assertInside = async (page, box, container) => {
        const metrics = await page.locator(box).evaluate((element, selector) => {
          const outer = element.closest(selector).getBoundingClientRect();
          const own = element.getBoundingClientRect();
          const words = element.querySelector('p').getBoundingClientRect();
          return {
            fits: element.scrollWidth <= element.clientWidth,
            inBox: words.left >= own.left && words.right <= own.right,
            inContainer: own.left >= outer.left && own.right <= outer.right,
          };
        }, container);
        assert.deepEqual(metrics, { fits: true, inBox: true, inContainer: true });
      };
      for (const viewport of VIEWPORTS) {
        const { page, screenshot } = await open({
          table: bridgeTable({ login: { err: `Login failed: ${text}` }, install_or_update: { err: text } }),
          viewport,
        });
        await page.fill('#username', 'op');
        await page.fill('#password', 'pw');
        await page.keyboard.press('Enter');
        await expectText(page, '[role=alert]', `Login failed: ${text}`);
        await assertInside(page, '[role=alert]', '.shadow-2xl');
        await screenshot('login-long-error');

        await page.evaluate((auth) => window.__fakeBridge.setReply('login', { ok: auth }), AUTH);
        await page.getByRole('button', { name: 'Login', exact: true }).click();
        await expectDashboard(page, { status: 'Ready to install', label: 'INSTALL', disabled: false, dot: 'animate-pulse' });
        await mainButton(page).click();
        await expectText(page, '[role=alert]', `Download failed: ${text}`);
        await assertInside(page, '[role=alert]', 'section');
        await page.locator('[role=alert]').scrollIntoViewIfNeeded();
        await screenshot('dashboard-long-error');
      }
    },
  },
  {
    name: 'a long player name is shortened in the header, which keeps the brand on one line',
    async run({ open }) {
      const name = 'Commander_Of_The_Northern_Harbor_Watch';
      assert.equal(name.length, 38);
      for (const viewport of VIEWPORTS) {
        const { page, screenshot } = await open({
          table: bridgeTable({ login: { ok: { ...AUTH, username: name } } }),
          viewport,
        });
        await signIn(page, name);
        const operator = page.getByTestId('operator');
        assert.equal(await operator.getAttribute('title'), name, 'the whole name on hover');
        assert.equal(await operator.textContent(), name);
        const header = await page.evaluate(() => {
          const box = (element) => element.getBoundingClientRect();
          const lines = (element) => Math.round(box(element).height / parseFloat(getComputedStyle(element).lineHeight));
          const brand = document.querySelector('header h1');
          const subtitle = brand.nextElementSibling;
          const operatorBox = document.querySelector('[data-testid=operator]');
          const logout = [...document.querySelectorAll('header button')].find((b) => b.textContent === 'Logout');
          return {
            brandLines: lines(brand),
            subtitleLines: lines(subtitle),
            shortened: operatorBox.scrollWidth > operatorBox.clientWidth,
            ellipsis: getComputedStyle(operatorBox).textOverflow,
            apart: box(subtitle).right < box(operatorBox).left && box(operatorBox).right <= box(logout).left,
          };
        });
        // At 1024 pixels the whole name has room; at 800 it is shortened with an ellipsis.
        assert.deepEqual(header, {
          brandLines: 1,
          subtitleLines: 1,
          shortened: viewport.width < 1024,
          ellipsis: 'ellipsis',
          apart: true,
        });
        await page.evaluate(() => document.fonts.ready);
        await screenshot('header-long-name');
      }
    },
  },
  {
    name: 'before its script runs the page is already on its dark ground',
    async run({ open }) {
      const { page, context, screenshot } = await open({ table: bridgeTable() });
      // The same page with its script held back: what shows before React has rendered.
      await context.route('**/assets/*.js', (route) => route.abort());
      await page.reload();
      await page.waitForLoadState('load');
      assert.equal(await page.locator('#root > *').count(), 0);
      const ground = await page.evaluate(() => [document.documentElement, document.body].map((e) => getComputedStyle(e).backgroundColor));
      assert.deepEqual(ground, ['rgb(12, 15, 8)', 'rgb(12, 15, 8)']);
      await screenshot('before-script');
    },
  },
  {
    name: 'install path: field from settings, saved trimmed, used by install; failed GET uses the built-in path',
    async run({ open }) {
      const stored = { serverUrl: 'https://api.invalid', installPath: '/srv/games', autoUpdate: false, rememberMe: true, language: 'de' };
      const { page, bridge, settingsRequests } = await open({ table: bridgeTable(), settings: { body: stored } });
      await signIn(page);
      await eventually(async () => assert.equal(await page.inputValue('#installPath'), '/srv/games'));
      assert.equal(await page.getAttribute('#installPath', 'placeholder'), 'e.g. ~/Games/HalcyonIronhold');
      await page.fill('#installPath', '  /data/tall grove  ');
      await page.getByText('Save Install Path').click();
      await eventually(async () => assert.equal(settingsRequests.filter((r) => r.method === 'POST').length, 1));
      const post = settingsRequests.find((r) => r.method === 'POST');
      assert.deepEqual(JSON.parse(post.body), { ...stored, installPath: '/data/tall grove' });
      assert.equal(post.authorization, 'Bearer null');
      await eventually(async () => assert.equal(await page.inputValue('#installPath'), '/data/tall grove'));
      await mainButton(page).click();
      await eventually(async () => assert.equal((await bridge.calls('install_or_update')).length, 1));
      assert.deepEqual((await bridge.calls('install_or_update'))[0].args, { installPath: '/data/tall grove', target: 'client' });

      const fallback = await open({ table: bridgeTable(), settings: { status: 500 } });
      await signIn(fallback.page);
      await eventually(async () => assert.equal(await fallback.page.inputValue('#installPath'), '~/Games/TallGrove'));
    },
  },
  {
    name: 'the status tells the folder the next click uses: the stored one, a saved one, else the native one',
    async run({ open }) {
      const stored = { serverUrl: 'https://api.invalid', installPath: '/srv/games', autoUpdate: true, rememberMe: false, language: 'en' };
      const table = bridgeTable({
        check_for_updates: {
          byInstallPath: { '/srv/games': { ok: UP_TO_DATE }, '/data/empty': { ok: FRESH }, '~/Games/TallGrove': { ok: UPDATE } },
        },
      });
      const { page, bridge, screenshot } = await open({ table, settings: { body: stored } });
      await signIn(page);
      await expectDashboard(page, { status: 'Ready to play', label: 'PLAY', disabled: false, dot: 'bg-varn-success' });
      await expectText(page, '[data-testid=installed-version]', '1.2.0');
      assert.deepEqual((await bridge.calls('check_for_updates'))[0].args, { installPath: '/srv/games', target: 'client' });
      assert.equal((await bridge.calls('get_install_path')).length, 0);

      // An empty folder saved as the install path: the next click installs there, and the page says so.
      await page.fill('#installPath', '/data/empty');
      await page.getByText('Save Install Path').click();
      await expectDashboard(page, { status: 'Ready to install', label: 'INSTALL', disabled: false, dot: 'animate-pulse' });
      await expectText(page, '[data-testid=update-summary]', 'Fresh install 1.2.0 — 2 MB to download');
      assert.equal(await page.getByTestId('installed-version').count(), 0);
      assert.deepEqual((await bridge.calls('check_for_updates')).at(-1).args, { installPath: '/data/empty', target: 'client' });
      await screenshot('dashboard-saved-empty-folder');

      // A blank path leaves the choice to the native side again.
      await page.fill('#installPath', '   ');
      await page.getByText('Save Install Path').click();
      await expectDashboard(page, { status: 'Ready to install', label: 'UPDATE', disabled: false, dot: 'animate-pulse' });
      await expectText(page, '[data-testid=installed-version]', '1.1.0');
      assert.deepEqual((await bridge.calls('get_install_path')).at(-1).args, { target: 'client' });
      assert.deepEqual((await bridge.calls('check_for_updates')).at(-1).args, { installPath: '~/Games/TallGrove', target: 'client' });
      assert.equal((await bridge.calls('check_for_updates')).length, 3);
    },
  },
  {
    name: 'failed save keeps the old path in force',
    async run({ open }) {
      const stored = { serverUrl: 'https://api.invalid', installPath: '/srv/games', autoUpdate: true, rememberMe: false, language: 'en' };
      const { page, bridge, consoleLines } = await open({ table: bridgeTable(), settings: { body: stored }, saveStatus: 503 });
      await signIn(page);
      await eventually(async () => assert.equal(await page.inputValue('#installPath'), '/srv/games'));
      await page.fill('#installPath', '/elsewhere');
      await page.getByText('Save Install Path').click();
      await eventually(() => assert.ok(consoleLines.some((line) => line.includes('Failed to save settings:'))));
      assert.equal(await page.locator('[role=alert]').count(), 0);
      await mainButton(page).click();
      await eventually(async () => assert.equal((await bridge.calls('install_or_update')).length, 1));
      assert.equal((await bridge.calls('install_or_update'))[0].args.installPath, '/srv/games');
    },
  },
  {
    name: 'new-window links, exit and logout go through the shell',
    async run({ open }) {
      const { page, bridge } = await open({ table: bridgeTable() });
      await signIn(page);
      await page.evaluate(() => {
        for (const [id, href] of [
          ['web', 'https://www.tallgrove.example.com/skins'],
          ['mail', 'mailto:ops@tallgrove.example.com'],
          ['script', 'javascript:void(0)'],
          ['file', 'file:///etc/passwd'],
        ]) {
          const anchor = document.createElement('a');
          anchor.id = id;
          anchor.href = href;
          anchor.target = '_blank';
          anchor.textContent = id;
          document.body.prepend(anchor);
        }
      });
      for (const id of ['web', 'mail', 'script', 'file']) await page.click(`#${id}`);
      await eventually(async () => assert.equal((await bridge.calls('plugin:shell|open')).length, 2));
      assert.deepEqual(
        (await bridge.calls('plugin:shell|open')).map((call) => call.args.path),
        ['https://www.tallgrove.example.com/skins', 'mailto:ops@tallgrove.example.com'],
      );
      assert.equal(page.context().pages().length, 1, 'no second window was opened');

      await page.getByRole('button', { name: 'Exit' }).click();
      await eventually(async () => assert.deepEqual((await bridge.calls('plugin:window|close'))[0]?.args, { label: 'main' }));

      await page.getByRole('button', { name: 'Logout' }).click();
      await page.getByText('Deploy — Login').waitFor();
      assert.equal(await page.inputValue('#username'), '');
    },
  },
];
