import { afterEach, beforeEach, describe, expect, it, vi } from 'vitest';
import { checkUpdate, closeWindow, invoke, listen, relaunch } from '../../src/framework/index.js';
import { receive } from '../../src/framework/ipc.js';
import { deferred, installFakeBridge, settle } from '../fakeBridge.js';

describe('page interface transport', () => {
  let posted;
  beforeEach(() => {
    posted = [];
    window.webkit = { messageHandlers: { ipc: { postMessage: (text) => posted.push(JSON.parse(text)) } } };
  });
  afterEach(() => {
    delete window.webkit;
  });

  it('posts JSON text with a fresh positive id and {} when no arguments are given', () => {
    invoke('logout');
    invoke('check_version', { target: 'server' });
    expect(posted[0]).toMatchObject({ cmd: 'logout', args: {} });
    expect(posted[1]).toMatchObject({ cmd: 'check_version', args: { target: 'server' } });
    expect(posted[0].id).toBeGreaterThan(0);
    expect(posted[1].id).toBeGreaterThan(posted[0].id);
  });

  it('settles each call from its own reply, in whatever order the replies come', async () => {
    const first = invoke('login', { username: 'a', password: 'b' });
    const second = invoke('check_version', {});
    receive([
      { kind: 'reply', id: posted[1].id, ok: false, error: 'Failed to check version: offline' },
      { kind: 'reply', id: posted[0].id, ok: true, value: { token: 't' } },
    ]);
    await expect(first).resolves.toEqual({ token: 't' });
    await expect(second).rejects.toBe('Failed to check version: offline');
  });

  it('ignores replies for unknown or already answered calls and non-array batches', async () => {
    const call = invoke('logout');
    const reply = { kind: 'reply', id: posted[0].id, ok: true, value: 1 };
    receive([reply, { ...reply, value: 2 }, { kind: 'reply', id: 999999, ok: true, value: 3 }, null, 7]);
    receive({ not: 'a batch' });
    await expect(call).resolves.toBe(1);
  });

  it('accepts a batch given as JSON text', async () => {
    const call = invoke('logout');
    receive(JSON.stringify([{ kind: 'reply', id: posted[0].id, ok: true, value: null }]));
    await expect(call).resolves.toBeNull();
  });

  it('rejects when there is no bridge or posting throws', async () => {
    delete window.webkit;
    await expect(invoke('logout')).rejects.toBe('IPC bridge unavailable');
    window.webkit = {
      messageHandlers: {
        ipc: {
          postMessage() {
            throw new Error('handler gone');
          },
        },
      },
    };
    await expect(invoke('logout')).rejects.toBe('Error: handler gone');
  });
});

describe('events', () => {
  it('registers with a handler id and hands every event of a large batch over in order', async () => {
    const bridge = installFakeBridge();
    const seen = [];
    const eventId = await listen('download-progress', (event) => seen.push(event.payload.n));
    const [registration] = bridge.callsOf('plugin:event|listen');
    expect(registration.args).toEqual({
      event: 'download-progress',
      target: { kind: 'Any' },
      handler: expect.any(Number),
    });
    expect(eventId).toBe(bridge.listeners[0].eventId);

    const payloads = Array.from({ length: 20000 }, (_, n) => ({ n }));
    bridge.emit(...payloads);
    expect(seen).toHaveLength(20000);
    expect(seen.every((n, index) => n === index)).toBe(true);
  });

  it('keeps delivering the batch when one handler throws, and skips unknown handlers', async () => {
    const bridge = installFakeBridge();
    const consoleError = vi.spyOn(console, 'error').mockImplementation(() => {});
    const seen = [];
    await listen('download-progress', (event) => {
      if (event.payload === 2) throw new Error('boom');
      seen.push(event.payload);
    });
    const { handler, eventId } = bridge.listeners[0];
    receive([
      { kind: 'event', event: 'download-progress', eventId, handler: handler + 1000, payload: 0 },
      { kind: 'event', event: 'download-progress', eventId, handler, payload: 1 },
      { kind: 'event', event: 'download-progress', eventId, handler, payload: 2 },
      { kind: 'event', event: 'download-progress', eventId, handler, payload: 3 },
    ]);
    expect(seen).toEqual([1, 3]);
    expect(consoleError).toHaveBeenCalledTimes(1);
    consoleError.mockRestore();
  });

  it('a refused registration fails the listen and leaves no handler behind', async () => {
    const bridge = installFakeBridge();
    window.webkit.messageHandlers.ipc.postMessage = (text) => {
      const message = JSON.parse(text);
      bridge.calls.push(message);
      receive([{ kind: 'reply', id: message.id, ok: false, error: 'Command plugin:event|listen not allowed by ACL' }]);
    };
    const handler = vi.fn();
    await expect(listen('download-progress', handler)).rejects.toBe('Command plugin:event|listen not allowed by ACL');
    const handlerId = bridge.calls[0].args.handler;
    receive([{ kind: 'event', event: 'download-progress', eventId: 1, handler: handlerId, payload: {} }]);
    expect(handler).not.toHaveBeenCalled();
  });
});

describe('window, process and updater operations', () => {
  it('closes the main window and restarts the process with the plug-in commands', async () => {
    const bridge = installFakeBridge({ 'plugin:window|close': () => null, 'plugin:process|restart': () => null });
    await closeWindow();
    await relaunch();
    expect(bridge.calls.map(({ cmd, args }) => ({ cmd, args }))).toEqual([
      { cmd: 'plugin:window|close', args: { label: 'main' } },
      { cmd: 'plugin:process|restart', args: {} },
    ]);
  });

  it('answers null when no update is offered', async () => {
    installFakeBridge({ 'plugin:updater|check': () => null });
    await expect(checkUpdate()).resolves.toBeNull();
  });

  it('wraps an offer whose download-and-install names its resource id', async () => {
    const install = deferred();
    const bridge = installFakeBridge({
      'plugin:updater|check': () => ({
        rid: 42,
        currentVersion: '0.1.0',
        version: '0.2.0',
        date: '2026-09-10T00:00:00Z',
        body: 'Notes',
        rawJson: { version: '0.2.0' },
      }),
      'plugin:updater|download_and_install': () => install.promise,
    });
    const update = await checkUpdate();
    expect(update).toMatchObject({
      version: '0.2.0',
      currentVersion: '0.1.0',
      date: '2026-09-10T00:00:00Z',
      body: 'Notes',
      rawJson: { version: '0.2.0' },
    });
    const done = update.downloadAndInstall();
    await settle();
    expect(bridge.callsOf('plugin:updater|download_and_install')[0].args).toEqual({ rid: 42 });
    install.reject('signature mismatch');
    await expect(done).rejects.toBe('signature mismatch');
  });
});
