import { afterEach, beforeEach, describe, expect, it, vi } from 'vitest';
import { builtInSettings } from '../../src/api/serverSettingsApi.js';
import { SERVER_ORIGIN } from '../../src/config.js';
import {
  handleDownloadProgress,
  resetLauncherStore,
  useLauncherStore,
} from '../../src/store/useLauncherStore.js';
import { deferred, installFakeBridge, settle } from '../fakeBridge.js';

const MIB = 1048576;
const AUTH = {
  message: 'Login successful',
  playerId: 'p-1001',
  username: 'Operator7',
  token: 'tok-abc',
  selectedSkinName: null,
  role: 'player',
};
const gameVersion = (version, available = true) => ({ version, available, objectsBaseUrl: '', packages: [] });
const plan = (update_type, extra = {}) => ({
  version: '1.2.0',
  current_version: null,
  packages: [],
  total_download_size: 0,
  update_type,
  ...extra,
});
const FRESH = plan('fresh', { total_download_size: 3 * MIB });
const UP_TO_DATE = plan('up_to_date', { current_version: '1.2.0' });
const SETTINGS = {
  serverUrl: 'https://api.invalid',
  installPath: '/srv/tallgrove',
  autoUpdate: false,
  rememberMe: true,
  language: 'de',
};
const progress = (status, extra = {}) => ({
  downloaded_bytes: 0,
  total_bytes: 0,
  progress_percent: 0,
  speed_mbps: 0,
  current_package: null,
  current_file: null,
  status,
  ...extra,
});

const state = () => useLauncherStore.getState();

function gameTable(overrides = {}) {
  return {
    'plugin:updater|check': () => null,
    'plugin:process|restart': () => null,
    login: () => AUTH,
    register: () => AUTH,
    logout: () => null,
    check_version: ({ target }) => (target === 'server' ? gameVersion('1.1.5') : gameVersion('1.2.0')),
    get_install_path: () => '~/Games/TallGrove',
    check_for_updates: () => FRESH,
    install_or_update: () => null,
    verify_files: () => null,
    launch_game: () => null,
    cancel_download: () => null,
    ...overrides,
  };
}

// A queue of pending answers for one command, so a test can answer calls in any order.
function heldAnswers() {
  const pending = [];
  const handler = (args) => {
    const answer = deferred();
    pending.push({ args, ...answer });
    return answer.promise;
  };
  return { handler, pending };
}

function jsonResponse(body, status = 200) {
  return { ok: status >= 200 && status < 300, status, json: async () => body };
}

let fetchMock;
beforeEach(() => {
  resetLauncherStore();
  localStorage.clear();
  fetchMock = vi.fn(async () => jsonResponse(SETTINGS));
  globalThis.fetch = fetchMock;
});
afterEach(() => {
  vi.restoreAllMocks();
});

async function startPage(table = {}) {
  const bridge = installFakeBridge(gameTable(table));
  await state().initialize();
  await settle();
  return bridge;
}

async function startSignedIn(table = {}) {
  const bridge = await startPage(table);
  await state().login('Operator7', 'secret');
  await settle();
  return bridge;
}

// For tables that hold the first check: the login is left to finish with it.
async function startSigningIn(table = {}) {
  const bridge = await startPage(table);
  state().login('Operator7', 'secret');
  await settle();
  return bridge;
}

describe('start-up', () => {
  it('loads settings with the stored token (normally "null"), then asks the updater, then listens', async () => {
    const order = [];
    fetchMock.mockImplementation(async (url, init) => {
      order.push(`fetch ${init.method} ${url}`);
      return jsonResponse(SETTINGS);
    });
    const offer = { rid: 3, version: '0.2.0', currentVersion: '0.1.0', date: '', body: '', rawJson: {} };
    const bridge = installFakeBridge(gameTable({ 'plugin:updater|check': () => offer }));
    const post = window.webkit.messageHandlers.ipc.postMessage;
    window.webkit.messageHandlers.ipc.postMessage = (text) => {
      order.push(JSON.parse(text).cmd);
      post(text);
    };

    await state().initialize();
    await settle();

    expect(order).toEqual([`fetch GET ${SERVER_ORIGIN}/settings`, 'plugin:updater|check', 'plugin:event|listen']);
    expect(fetchMock.mock.calls[0][1].headers).toEqual({
      Authorization: 'Bearer null',
      'Content-Type': 'application/json',
    });
    expect(state().settings).toEqual(SETTINGS);
    expect(state().launcherUpdate.version).toBe('0.2.0');
    expect(bridge.listeners[0].event).toBe('download-progress');

    localStorage.setItem('token', 'stored-token');
    await state().initialize();
    expect(fetchMock.mock.calls.at(-1)[1].headers.Authorization).toBe('Bearer stored-token');
  });

  it.each([
    ['an error status', async () => jsonResponse({ installPath: '/x' }, 500)],
    ['a network failure', async () => Promise.reject(new TypeError('Failed to fetch'))],
    ['a body that is not JSON', async () => ({ ok: true, status: 200, json: async () => JSON.parse('<html>') })],
  ])('%s gives a fresh copy of the built-in settings', async (_, answer) => {
    fetchMock.mockImplementation(answer);
    await startPage();
    expect(state().settings).toEqual({
      serverUrl: SERVER_ORIGIN,
      installPath: '~/Games/TallGrove',
      autoUpdate: true,
      rememberMe: false,
      language: 'en',
    });
    expect(state().settings).not.toBe(builtInSettings());
  });

  it('an update check that fails leaves no offer, no message and no console line', async () => {
    const consoleError = vi.spyOn(console, 'error').mockImplementation(() => {});
    const bridge = await startPage({ 'plugin:updater|check': () => Promise.reject('feed unreachable') });
    expect(state().launcherUpdate).toBeNull();
    expect(state().errorMessage).toBeNull();
    expect(consoleError).not.toHaveBeenCalled();
    expect(bridge.listeners).toHaveLength(1);
  });

  it('while the settings request hangs: no update check, no listener, install and launch refused, verify works', async () => {
    fetchMock.mockImplementation(() => new Promise(() => {}));
    const bridge = installFakeBridge(gameTable());
    state().initialize();
    await state().login('Operator7', 'secret');
    await settle();

    expect(state().settings).toBeNull();
    expect(bridge.commands()).not.toContain('plugin:updater|check');
    expect(bridge.listeners).toHaveLength(0);

    await state().downloadGame();
    expect(state().errorMessage).toBe('Not authenticated or settings missing');
    await state().launchGame();
    expect(bridge.commands()).not.toContain('install_or_update');
    expect(bridge.commands()).not.toContain('launch_game');

    await state().verifyFiles();
    expect(bridge.callsOf('verify_files')[0].args).toEqual({ installPath: '~/Games/TallGrove', target: 'client' });
  });
});

describe('sign-in and sign-out', () => {
  it('a login stores the reply and runs the first check in the stored install path', async () => {
    const bridge = await startSignedIn();
    expect(bridge.callsOf('login')[0].args).toEqual({ username: 'Operator7', password: 'secret' });
    expect(state()).toMatchObject({ isAuthenticated: true, user: AUTH, token: 'tok-abc' });
    expect(bridge.callsOf('check_version').map((call) => call.args)).toEqual([{ target: 'client' }, { target: 'server' }]);
    expect(bridge.commands()).not.toContain('get_install_path');
    expect(bridge.callsOf('check_for_updates')[0].args).toEqual({ installPath: '/srv/tallgrove', target: 'client' });
    expect(state()).toMatchObject({
      gameVersions: { client: gameVersion('1.2.0'), server: gameVersion('1.1.5') },
      updateInfo: FRESH,
      launcherStatus: 'idle',
      downloadProgress: null,
    });
  });

  it('a refused login records the text, sets "error" and fails with the same error', async () => {
    await startPage({ login: () => Promise.reject('Login failed: Invalid username or password') });
    await expect(state().login('a', 'b')).rejects.toBe('Login failed: Invalid username or password');
    expect(state()).toMatchObject({
      isAuthenticated: false,
      errorMessage: 'Login failed: Invalid username or password',
      launcherStatus: 'error',
    });
  });

  it('a registration sends the three keys', async () => {
    const bridge = await startPage();
    await state().register(' new ', 'new@example.org', 'pw');
    expect(bridge.callsOf('register')[0].args).toEqual({ username: ' new ', email: 'new@example.org', password: 'pw' });
    expect(state().isAuthenticated).toBe(true);
  });

  it('a logout clears the player and the figures but keeps the rest', async () => {
    await startSignedIn();
    useLauncherStore.setState({ errorMessage: 'old', selectedTarget: 'server', downloadProgress: progress('downloading') });
    await state().logout();
    expect(state()).toMatchObject({
      isAuthenticated: false,
      user: null,
      token: null,
      gameVersions: null,
      updateInfo: null,
      launcherStatus: 'idle',
      errorMessage: 'old',
      selectedTarget: 'server',
      settings: SETTINGS,
    });
    expect(state().downloadProgress).not.toBeNull();
  });

  it('a failed logout only writes to the console and stays signed in', async () => {
    await startSignedIn({ logout: () => Promise.reject('Failed to logout: os error') });
    const consoleError = vi.spyOn(console, 'error').mockImplementation(() => {});
    await state().logout();
    expect(consoleError).toHaveBeenCalledWith('Logout failed:', 'Failed to logout: os error');
    expect(state()).toMatchObject({ isAuthenticated: true, token: 'tok-abc' });
  });
});

describe('version check', () => {
  it.each([
    ['up_to_date', 'ready'],
    ['fresh', 'idle'],
    ['update', 'idle'],
    ['unavailable', 'idle'],
  ])('a plan of type %s ends in %s', async (updateType, status) => {
    await startSignedIn({ check_for_updates: () => plan(updateType) });
    expect(state().launcherStatus).toBe(status);
    expect(state().updateInfo.update_type).toBe(updateType);
  });

  it('an unavailable target skips the plan but stores both figures', async () => {
    const bridge = await startSignedIn({
      check_version: ({ target }) => (target === 'server' ? gameVersion('1.1.5') : gameVersion('1.2.0', false)),
    });
    expect(state()).toMatchObject({ launcherStatus: 'unavailable', updateInfo: null, downloadProgress: null });
    expect(state().gameVersions.server.version).toBe('1.1.5');
    expect(bridge.commands()).not.toContain('get_install_path');
    expect(bridge.commands()).not.toContain('check_for_updates');
  });

  it('a failed check shows one fixed text and keeps the earlier plan and figures', async () => {
    const bridge = await startSignedIn({ check_for_updates: () => UP_TO_DATE });
    bridge.table.check_version = () => Promise.reject('Failed to check version: error sending request');
    await state().checkGameVersion();
    expect(state()).toMatchObject({
      launcherStatus: 'error',
      errorMessage: 'Failed to check game version',
      updateInfo: UP_TO_DATE,
      gameVersions: { client: gameVersion('1.2.0'), server: gameVersion('1.1.5') },
    });

    // A failure after the version requests keeps the plan but takes the new figures.
    bridge.table.check_version = () => gameVersion('2.0.0');
    bridge.table.check_for_updates = () => Promise.reject('Failed to check for updates: disk');
    await state().checkGameVersion();
    expect(state().updateInfo).toBe(UP_TO_DATE);
    expect(state().gameVersions.client.version).toBe('2.0.0');
  });

  it('a check while one runs does nothing', async () => {
    const plans = heldAnswers();
    const bridge = await startSigningIn({ check_for_updates: plans.handler });
    await state().checkGameVersion();
    expect(bridge.callsOf('check_version')).toHaveLength(2);
    plans.pending[0].resolve(FRESH);
    await settle();
    expect(state().launcherStatus).toBe('idle');
  });
});

describe('progress events', () => {
  it.each([
    ['checking_version', 'checking', 'checking_version', true],
    ['downloading', 'checking', 'downloading', false],
    ['ready', 'checking', 'ready', false],
    ['idle', 'verifying', 'verifying', true],
    ['ready', 'downloading', 'downloading', true],
    ['verifying', 'launched', 'playing', true],
    ['downloading', 'complete', 'ready', false],
    ['verifying', 'something new', 'downloading', true],
    ['idle', 'constructor', 'downloading', true],
  ])('while %s, a "%s" event gives %s', (before, status, after, taken) => {
    const earlier = progress('downloading', { progress_percent: 1 });
    useLauncherStore.setState({ launcherStatus: before, downloadProgress: before === 'ready' ? null : earlier });
    const payload = progress(status, { progress_percent: 42 });
    handleDownloadProgress(payload);
    expect(state().launcherStatus).toBe(after);
    if (taken) expect(state().downloadProgress).toBe(payload);
    else if (status === 'complete') expect(state().downloadProgress).toBeNull();
    else expect(state().downloadProgress).not.toBe(payload);
  });

  it('"cancelled" sets idle and starts a check, even when nobody is signed in', async () => {
    const bridge = await startPage();
    useLauncherStore.setState({ launcherStatus: 'downloading', downloadProgress: progress('downloading') });
    bridge.emit(progress('cancelled', { total_bytes: 10 }));
    expect(state().launcherStatus).toBe('checking_version');
    await settle();
    expect(bridge.callsOf('check_version')).toHaveLength(2);
    expect(state()).toMatchObject({ isAuthenticated: false, launcherStatus: 'idle', updateInfo: FRESH });
  });
});

describe('install, verify and launch', () => {
  it.each([
    ['downloadGame', { token: null }],
    ['downloadGame', { token: '' }],
    ['downloadGame', { settings: null }],
    ['launchGame', { token: null }],
    ['launchGame', { settings: null }],
  ])('%s with %o is refused without a command', async (action, missing) => {
    const bridge = await startSignedIn({ check_for_updates: () => UP_TO_DATE });
    const before = bridge.calls.length;
    useLauncherStore.setState(missing);
    await state()[action]();
    expect(state().errorMessage).toBe('Not authenticated or settings missing');
    expect(state().launcherStatus).toBe('ready');
    expect(bridge.calls).toHaveLength(before);
  });

  it.each([
    ['/srv/tallgrove', '/srv/tallgrove'],
    ['  /srv/tall grove  ', '  /srv/tall grove  '],
    ['   ', '~/Games/TallGrove'],
    ['', '~/Games/TallGrove'],
    [undefined, '~/Games/TallGrove'],
    [42, '~/Games/TallGrove'],
  ])('a stored path %o is checked, installed, verified and launched in %o', async (stored, used) => {
    const bridge = await startSignedIn({ get_install_path: ({ target }) => `~/Games/TallGrove${target === 'client' ? '' : '-x'}` });
    useLauncherStore.setState({ settings: { ...SETTINGS, installPath: stored } });
    await state().checkGameVersion();
    await state().downloadGame();
    await state().verifyFiles();
    await state().launchGame();
    for (const cmd of ['check_for_updates', 'install_or_update', 'verify_files', 'launch_game']) {
      expect(bridge.callsOf(cmd).at(-1).args.installPath).toBe(used);
    }
    expect(bridge.callsOf('launch_game')[0].args).toEqual({ token: 'tok-abc', installPath: used, target: 'client' });
  });

  it('an install runs as "downloading", then "ready", then a check', async () => {
    const install = deferred();
    const bridge = await startSignedIn({ install_or_update: () => install.promise });
    useLauncherStore.setState({ errorMessage: 'old' });
    const run = state().downloadGame();
    await settle();
    expect(state()).toMatchObject({ launcherStatus: 'downloading', errorMessage: null, downloadProgress: null });
    expect(bridge.callsOf('install_or_update')[0].args).toEqual({ installPath: '/srv/tallgrove', target: 'client' });
    install.resolve(null);
    await run;
    expect(bridge.callsOf('check_version')).toHaveLength(4);
    expect(state().launcherStatus).toBe('idle');
  });

  it('a failed install keeps the last progress; a failed path lookup fails before "downloading"', async () => {
    const install = deferred();
    const bridge = await startSignedIn({ install_or_update: () => install.promise });
    state().downloadGame();
    await settle();
    const last = progress('downloading', { progress_percent: 60 });
    bridge.emit(last);
    install.reject('Failed to install: error sending request for url (https://files.invalid/x)');
    await settle();
    expect(state()).toMatchObject({
      launcherStatus: 'error',
      errorMessage: 'Download failed: Failed to install: error sending request for url (https://files.invalid/x)',
      downloadProgress: last,
    });

    useLauncherStore.setState({ settings: { ...SETTINGS, installPath: ' ' }, launcherStatus: 'idle' });
    bridge.table.get_install_path = () => Promise.reject('no path');
    const seen = [];
    const unsubscribe = useLauncherStore.subscribe((s) => seen.push(s.launcherStatus));
    await state().downloadGame();
    unsubscribe();
    expect(seen).not.toContain('downloading');
    expect(state()).toMatchObject({ launcherStatus: 'error', errorMessage: 'Download failed: no path' });
  });

  it('verify: "verifying", then "ready" and a check; a failure clears the progress', async () => {
    const verify = deferred();
    const bridge = await startSignedIn({ verify_files: () => verify.promise, check_for_updates: () => UP_TO_DATE });
    state().verifyFiles();
    await settle();
    expect(state().launcherStatus).toBe('verifying');
    verify.resolve(null);
    await settle();
    expect(bridge.callsOf('check_version')).toHaveLength(4);
    expect(state().launcherStatus).toBe('ready');

    bridge.table.verify_files = () => Promise.reject('Failed to verify files: Repair download cancelled');
    state().verifyFiles();
    await settle();
    expect(state()).toMatchObject({
      launcherStatus: 'error',
      errorMessage: 'Verify failed: Failed to verify files: Repair download cancelled',
      downloadProgress: null,
    });
  });

  it('launch: "verifying" until the game ends, then "ready" without a check; failures double the prefix', async () => {
    const game = deferred();
    const bridge = await startSignedIn({ launch_game: () => game.promise, check_for_updates: () => UP_TO_DATE });
    state().launchGame();
    await settle();
    expect(state().launcherStatus).toBe('verifying');
    bridge.emit(progress('launched', { progress_percent: 100 }));
    expect(state().launcherStatus).toBe('playing');
    game.resolve(null);
    await settle();
    expect(state()).toMatchObject({ launcherStatus: 'ready', downloadProgress: null });
    expect(bridge.callsOf('check_version')).toHaveLength(2);

    bridge.table.launch_game = () => Promise.reject('Failed to launch game: Game executable not found');
    await state().launchGame();
    expect(state()).toMatchObject({
      launcherStatus: 'error',
      errorMessage: 'Failed to launch game: Failed to launch game: Game executable not found',
    });
  });

  it('a failed cancel shows its text and leaves the status alone', async () => {
    await startSignedIn({ cancel_download: () => Promise.reject('boom') });
    useLauncherStore.setState({ launcherStatus: 'downloading' });
    await state().cancelDownload();
    expect(state()).toMatchObject({ launcherStatus: 'downloading', errorMessage: 'Cancel failed: boom' });
  });
});

describe('settings save and launcher update', () => {
  it('a save posts the whole object and replaces the settings', async () => {
    await startSignedIn();
    const next = { ...SETTINGS, installPath: '/data' };
    fetchMock.mockImplementation(async () => ({ ok: true, status: 204, json: async () => { throw new Error('unread'); } }));
    await state().updateSettings(next);
    const [url, init] = fetchMock.mock.calls.at(-1);
    expect(url).toBe(`${SERVER_ORIGIN}/settings`);
    expect(init).toMatchObject({ method: 'POST', headers: { Authorization: 'Bearer null', 'Content-Type': 'application/json' } });
    expect(JSON.parse(init.body)).toEqual(next);
    expect(state().settings).toBe(next);
  });

  it('a saved path is checked at once, and so is a path saved blank, with the native one', async () => {
    const byPath = { '/srv/tallgrove': UP_TO_DATE, '/data/empty': FRESH, '~/Games/TallGrove': plan('update') };
    const bridge = await startSignedIn({ check_for_updates: ({ installPath }) => byPath[installPath] });
    expect(state().launcherStatus).toBe('ready');

    await state().updateSettings({ ...SETTINGS, installPath: '/data/empty' });
    expect(bridge.callsOf('check_for_updates').at(-1).args).toEqual({ installPath: '/data/empty', target: 'client' });
    expect(state()).toMatchObject({ launcherStatus: 'idle', updateInfo: FRESH });

    await state().updateSettings({ ...SETTINGS, installPath: '' });
    expect(bridge.callsOf('check_for_updates').at(-1).args.installPath).toBe('~/Games/TallGrove');
    expect(state().updateInfo.update_type).toBe('update');
  });

  it.each([
    ['an error status', async () => jsonResponse({}, 500), 'Failed to save settings: Error: HTTP error! status: 500'],
    ['a network failure', async () => Promise.reject(new TypeError('Failed to fetch')), 'Failed to save settings: TypeError: Failed to fetch'],
  ])('%s keeps the old settings, only writes to the console and checks nothing', async (_, answer, message) => {
    const bridge = await startSignedIn();
    const consoleError = vi.spyOn(console, 'error').mockImplementation(() => {});
    fetchMock.mockImplementation(answer);
    await state().updateSettings({ ...SETTINGS, installPath: '/other' });
    expect(state().settings).toEqual(SETTINGS);
    expect(state().errorMessage).toBeNull();
    expect(consoleError.mock.calls[0][0]).toBe('Failed to save settings:');
    expect(consoleError.mock.calls[0][1].message).toBe(message);
    expect(bridge.callsOf('check_version')).toHaveLength(2);
  });

  it('an accepted update installs, then restarts; a failure keeps the offer', async () => {
    const install = deferred();
    const offer = { rid: 9, version: '0.2.0', currentVersion: '0.1.0', date: '', body: '', rawJson: {} };
    const bridge = await startPage({
      'plugin:updater|check': () => offer,
      'plugin:updater|download_and_install': () => install.promise,
    });
    useLauncherStore.setState({ errorMessage: 'old' });
    const first = state().applyLauncherUpdate();
    expect(state()).toMatchObject({ isUpdatingLauncher: true, errorMessage: null, launcherUpdateError: null });
    await settle();
    install.reject('signature verification failed');
    await first;
    expect(state()).toMatchObject({
      isUpdatingLauncher: false,
      launcherUpdateError: 'Launcher update failed: signature verification failed',
    });
    expect(state().launcherUpdate.version).toBe('0.2.0');
    expect(bridge.commands()).not.toContain('plugin:process|restart');

    bridge.table['plugin:updater|download_and_install'] = () => null;
    await state().applyLauncherUpdate();
    expect(state().launcherUpdateError).toBeNull();
    expect(bridge.callsOf('plugin:process|restart')).toHaveLength(1);
    expect(state().isUpdatingLauncher).toBe(true);
  });

  it('a failure on the login screen outlasts the sign-in and its checks until dismissed', async () => {
    const offer = { rid: 9, version: '0.2.0', currentVersion: '0.1.0', date: '', body: '', rawJson: {} };
    await startPage({
      'plugin:updater|check': () => offer,
      'plugin:updater|download_and_install': () => Promise.reject('network down'),
      check_version: () => Promise.reject('Failed to check version: offline'),
    });
    await state().applyLauncherUpdate();
    await state().login('Operator7', 'secret');
    await settle();
    await state().logout();
    expect(state()).toMatchObject({
      launcherStatus: 'idle',
      launcherUpdateError: 'Launcher update failed: network down',
    });
    state().dismissLauncherUpdateError();
    expect(state().launcherUpdateError).toBeNull();
    expect(state().launcherUpdate.version).toBe('0.2.0');
  });

  it('without an offer nothing happens', async () => {
    const bridge = await startPage();
    const before = bridge.calls.length;
    await state().applyLauncherUpdate();
    expect(bridge.calls).toHaveLength(before);
    expect(state().isUpdatingLauncher).toBe(false);
  });
});

describe('interleavings', () => {
  it('after a cancelled install two checks run at once and the later answer decides', async () => {
    const install = deferred();
    const plans = heldAnswers();
    const bridge = await startSignedIn({ install_or_update: () => install.promise, check_for_updates: () => FRESH });
    state().downloadGame();
    await settle();
    bridge.table.check_for_updates = plans.handler;

    bridge.emit(progress('cancelled'));
    await settle();
    expect(plans.pending).toHaveLength(1);
    install.resolve(null);
    await settle();
    expect(plans.pending).toHaveLength(2);
    expect(bridge.callsOf('check_version')).toHaveLength(6);

    plans.pending[1].resolve(UP_TO_DATE);
    await settle();
    expect(state().launcherStatus).toBe('ready');
    plans.pending[0].resolve(plan('update', { current_version: '1.1.0' }));
    await settle();
    expect(state()).toMatchObject({ launcherStatus: 'idle', updateInfo: { update_type: 'update' } });
  });

  it('a target click during a check starts none beside it, and the new target is checked once it ends', async () => {
    const plans = heldAnswers();
    const bridge = await startSigningIn({ check_for_updates: plans.handler });
    state().setSelectedTarget('server');
    await settle();
    expect(state().selectedTarget).toBe('server');
    expect(bridge.callsOf('check_version')).toHaveLength(2);

    plans.pending[0].resolve(UP_TO_DATE);
    await settle();
    // Left alone, the client's "ready" would stand under the server button.
    expect(plans.pending).toHaveLength(2);
    expect(plans.pending[1].args.target).toBe('server');
    expect(state().launcherStatus).toBe('checking_version');
    plans.pending[1].resolve(FRESH);
    await settle();
    expect(state()).toMatchObject({ launcherStatus: 'idle', updateInfo: FRESH, selectedTarget: 'server' });
  });

  it('a target click during an install starts a check beside it; the install goes on', async () => {
    const install = deferred();
    const bridge = await startSignedIn({ install_or_update: () => install.promise, check_for_updates: () => UP_TO_DATE });
    useLauncherStore.setState({ launcherStatus: 'idle' });
    state().downloadGame();
    await settle();
    state().setSelectedTarget('server');
    expect(state().launcherStatus).toBe('checking_version');
    await settle();
    expect(state().launcherStatus).toBe('ready');
    bridge.emit(progress('downloading', { progress_percent: 10 }));
    expect(state().launcherStatus).toBe('downloading');
    expect(bridge.callsOf('install_or_update')[0].args.target).toBe('client');
    install.resolve(null);
    await settle();
    expect(bridge.callsOf('check_for_updates').at(-1).args.target).toBe('server');
  });

  it('a path saved during a check is checked once that check ends', async () => {
    const plans = heldAnswers();
    await startSigningIn({ check_for_updates: plans.handler });
    expect(plans.pending[0].args.installPath).toBe('/srv/tallgrove');
    // The save's own check is turned away by the running one.
    await state().updateSettings({ ...SETTINGS, installPath: '/data' });
    expect(plans.pending).toHaveLength(1);
    plans.pending[0].resolve(UP_TO_DATE);
    await settle();
    // Left alone, "ready" would stand for the folder that was left.
    expect(plans.pending).toHaveLength(2);
    expect(plans.pending[1].args.installPath).toBe('/data');
    expect(state().launcherStatus).toBe('checking_version');
    plans.pending[1].resolve(FRESH);
    await settle();
    expect(state()).toMatchObject({ launcherStatus: 'idle', updateInfo: FRESH });
  });

  it('a path saved during an install or a game keeps their status; their end checks the new folder', async () => {
    const install = deferred();
    const game = deferred();
    const bridge = await startSignedIn({ install_or_update: () => install.promise, launch_game: () => game.promise });
    state().downloadGame();
    await settle();
    await state().updateSettings({ ...SETTINGS, installPath: '/data' });
    expect(state().launcherStatus).toBe('downloading');
    expect(bridge.callsOf('check_for_updates')).toHaveLength(1);
    install.resolve(null);
    await settle();
    expect(bridge.callsOf('check_for_updates').at(-1).args.installPath).toBe('/data');

    useLauncherStore.setState({ launcherStatus: 'ready' });
    state().launchGame();
    await settle();
    bridge.emit(progress('launched', { progress_percent: 100 }));
    await state().updateSettings({ ...SETTINGS, installPath: '/srv/tallgrove' });
    expect(state().launcherStatus).toBe('playing');
    expect(bridge.callsOf('check_for_updates')).toHaveLength(2);
    game.resolve(null);
    await settle();
    expect(bridge.callsOf('check_for_updates')).toHaveLength(3);
    expect(bridge.callsOf('check_for_updates').at(-1).args.installPath).toBe('/srv/tallgrove');
    expect(state().launcherStatus).toBe('idle');
  });

  it('a launch keeps an earlier error in view while the game runs and after it ends', async () => {
    const game = deferred();
    const bridge = await startSignedIn({ launch_game: () => game.promise });
    useLauncherStore.setState({ errorMessage: 'Download failed: disk full', launcherStatus: 'ready' });
    state().launchGame();
    await settle();
    expect(state()).toMatchObject({ launcherStatus: 'verifying', errorMessage: 'Download failed: disk full' });
    bridge.emit(progress('complete', { progress_percent: 100 }));
    expect(state().launcherStatus).toBe('ready');
    bridge.emit(progress('launched', { progress_percent: 100 }));
    expect(state()).toMatchObject({ launcherStatus: 'playing', errorMessage: 'Download failed: disk full' });
    game.resolve(null);
    await settle();
    expect(state()).toMatchObject({ launcherStatus: 'ready', errorMessage: 'Download failed: disk full' });
  });

  it('a logout during an install does not stop it: its end still changes the state', async () => {
    const install = deferred();
    const bridge = await startSignedIn({ install_or_update: () => install.promise });
    state().downloadGame();
    await settle();
    await state().logout();
    expect(state()).toMatchObject({ isAuthenticated: false, launcherStatus: 'idle' });
    bridge.emit(progress('downloading', { progress_percent: 20 }));
    expect(state().launcherStatus).toBe('downloading');
    install.resolve(null);
    await settle();
    expect(state().gameVersions).not.toBeNull();
    expect(state().updateInfo).toEqual(FRESH);
  });
});
