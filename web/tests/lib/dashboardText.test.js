import { describe, expect, it } from 'vitest';
import {
  exampleInstallPath,
  getMainButtonLabel,
  getProgressFigures,
  getStatusText,
  getUpdateSummary,
  isBusy,
  loginErrorText,
  mainButtonAction,
  versionFigure,
} from '../../src/lib/dashboardText.js';

const MIB = 1048576;
const plan = (update_type, extra = {}) => ({
  version: '1.2.0',
  current_version: null,
  packages: [],
  total_download_size: 0,
  update_type,
  ...extra,
});
const pkg = (newFiles, changedFiles, deletedFiles) => ({
  build_type: 'client',
  is_fresh_install: false,
  new_files: newFiles,
  changed_files: changedFiles,
  deleted_files: deletedFiles,
  download_size: 0,
  change_ratio: 0,
});

describe('getStatusText', () => {
  it.each([
    ['checking_version', 'client', null, 'Checking for updates...'],
    ['verifying', 'client', null, 'Verifying files...'],
    ['downloading', 'server', null, 'Downloading...'],
    ['ready', 'client', null, 'Ready to play'],
    ['ready', 'server', null, 'Server ready'],
    ['ready', 'anything', null, 'Ready to play'],
    ['playing', 'client', null, 'Game is running'],
    ['playing', 'server', null, 'Server is running'],
    ['unavailable', 'client', null, 'No game version available on server'],
    ['error', 'client', null, 'Error'],
    ['idle', 'client', plan('fresh'), 'Ready to install'],
    ['idle', 'client', null, 'Initializing...'],
    ['something_else', 'client', plan('fresh'), 'Initializing...'],
  ])('%s for %s (%o) reads %s', (status, target, updateInfo, expected) => {
    expect(getStatusText(status, target, updateInfo)).toBe(expected);
  });
});

describe('getMainButtonLabel', () => {
  const fresh = plan('fresh');
  const update = plan('update');
  it.each([
    ['unavailable', 'client', null, 'REFRESH'],
    ['unavailable', 'server', fresh, 'REFRESH'],
    ['idle', 'client', null, 'CHECK'],
    ['error', 'client', null, 'CHECK'],
    ['ready', 'client', null, 'CHECK'],
    ['ready', 'client', fresh, 'PLAY'],
    ['ready', 'server', fresh, 'START SERVER'],
    ['verifying', 'client', fresh, 'VERIFYING...'],
    ['downloading', 'client', update, 'UPDATING...'],
    ['downloading', 'server', fresh, 'INSTALLING...'],
    ['downloading', 'client', plan('up_to_date'), 'INSTALLING...'],
    ['playing', 'server', fresh, 'PLAYING'],
    ['error', 'client', fresh, 'RETRY'],
    ['idle', 'client', update, 'UPDATE'],
    ['idle', 'server', update, 'UPDATE SERVER'],
    ['idle', 'client', fresh, 'INSTALL'],
    ['checking_version', 'server', fresh, 'INSTALL SERVER'],
    ['checking_version', 'client', plan('up_to_date'), 'INSTALL'],
    ['idle', 'client', plan('unavailable'), 'INSTALL'],
  ])('%s for %s with %o reads %s', (status, target, updateInfo, expected) => {
    expect(getMainButtonLabel(status, target, updateInfo)).toBe(expected);
  });
});

describe('mainButtonAction', () => {
  it.each([
    ['ready', 'launchGame'],
    ['idle', 'downloadGame'],
    ['error', 'downloadGame'],
    ['unavailable', 'checkGameVersion'],
    ['checking_version', null],
    ['verifying', null],
    ['downloading', null],
    ['playing', null],
  ])('%s runs %s', (status, action) => {
    expect(mainButtonAction(status)).toBe(action);
  });

  it.each([
    ['verifying', true],
    ['downloading', true],
    ['checking_version', true],
    ['playing', true],
    ['idle', false],
    ['ready', false],
    ['error', false],
    ['unavailable', false],
  ])('busy while %s: %s', (status, busy) => {
    expect(isBusy(status)).toBe(busy);
  });
});

describe('getUpdateSummary', () => {
  it.each([
    ['no plan', null, null],
    ['up to date', plan('up_to_date', { total_download_size: 5 * MIB }), null],
    ['fresh', plan('fresh', { total_download_size: 1572864 }), 'Fresh install 1.2.0 — 2 MB to download'],
    [
      'fresh never counts removals',
      plan('fresh', { packages: [pkg(['a'], [], ['x', 'y'])], total_download_size: 0 }),
      'Fresh install 1.2.0 — 0 MB to download',
    ],
    [
      'the worked example',
      plan('update', {
        current_version: '1.1.0',
        packages: [pkg(['n'], ['c1'], []), pkg([], ['c2'], ['gone'])],
        total_download_size: Math.round(12.4 * MIB),
      }),
      'Update 1.1.0 → 1.2.0 — 3 files, 1 removed — 12 MB to download',
    ],
    [
      'exactly one file, nothing removed',
      plan('update', { current_version: '1.1.0', packages: [pkg([], ['c'], [])], total_download_size: MIB / 2 }),
      'Update 1.1.0 → 1.2.0 — 1 file — 1 MB to download',
    ],
    [
      'same version named once',
      plan('update', { current_version: '1.2.0', packages: [pkg([], [], ['old'])] }),
      'Update 1.2.0 — 0 files, 1 removed — 0 MB to download',
    ],
    ['no installed version', plan('update', { current_version: '' }), 'Update 1.2.0 — 0 files — 0 MB to download'],
    ['an unavailable plan', plan('unavailable'), 'Update 1.2.0 — 0 files — 0 MB to download'],
  ])('%s', (_, updateInfo, expected) => {
    expect(getUpdateSummary(updateInfo)).toBe(expected);
  });
});

describe('getProgressFigures', () => {
  const progress = (fields) => ({
    downloaded_bytes: 0,
    total_bytes: 0,
    progress_percent: 0,
    speed_mbps: 0,
    current_package: null,
    current_file: null,
    status: 'downloading',
    ...fields,
  });
  it.each([
    [
      'a tie goes to the larger',
      progress({ downloaded_bytes: 1572864, total_bytes: 3 * MIB, progress_percent: 50.5, speed_mbps: 1.25 }),
      { percentText: '51%', fillWidth: 50.5, amountText: '2 MB / 3 MB', speedText: '1.3 MB/s' },
    ],
    ['nothing yet', progress({}), { percentText: '0%', fillWidth: 0, amountText: '0 MB / 0 MB', speedText: '0.0 MB/s' }],
    ['above 100 is capped', progress({ progress_percent: 140.2 }), { percentText: '100%', fillWidth: 100 }],
    ['unrounded fill', progress({ progress_percent: 33.333 }), { percentText: '33%', fillWidth: 33.333 }],
    ['a missing percent counts as 0', progress({ progress_percent: null }), { percentText: '0%', fillWidth: 0 }],
  ])('%s', (_, payload, expected) => {
    expect(getProgressFigures(payload)).toMatchObject(expected);
  });
});

describe('small texts', () => {
  it.each([
    [undefined, '0.0.0'],
    [null, '0.0.0'],
    [{ version: '' }, '0.0.0'],
    [{ version: '2.0.1', available: false }, '2.0.1'],
  ])('version figure of %o is %s', (version, expected) => {
    expect(versionFigure(version)).toBe(expected);
  });

  it.each([
    ['Login failed: Invalid username or password', 'Login failed: Invalid username or password'],
    [new Error('Registration failed: taken'), 'Registration failed: taken'],
    [new Error(''), 'Error'],
    ['', 'Authentication failed'],
    [null, 'Authentication failed'],
    [undefined, 'Authentication failed'],
  ])('login error %o reads %s', (error, expected) => {
    expect(loginErrorText(error)).toBe(expected);
  });

  it.each([
    ['~/Games/TallGrove', '~/Games/HalcyonIronhold'],
    ['D:/Games/TallGrove', 'D:/Games/HalcyonIronhold'],
    ['C:\\Games\\TallGrove', 'C:\\Games\\HalcyonIronhold'],
    ['TallGrove', 'HalcyonIronhold'],
  ])('the install path example for a default of %s is %s', (defaultPath, expected) => {
    expect(exampleInstallPath(defaultPath)).toBe(expected);
  });
});
