// Runs inside the page before its own script (through addInitScript): stands in for the
// native shell's "ipc" message handler and answers from a scripted table. A table entry is
// { ok: value }, { err: text }, { hold: true }, { byTarget: { client: entry, server: entry } } or
// { byInstallPath: { path: entry } }; held calls wait for release() from the test.
export function installFakeBridge(table) {
  const calls = [];
  const held = [];
  const listeners = [];
  let lastEventId = 0;

  const deliver = (batch) => setTimeout(() => window.__launcherIpc.receive(batch), 0);
  const answer = (id, entry) =>
    deliver([
      'err' in entry
        ? { kind: 'reply', id, ok: false, error: entry.err }
        : { kind: 'reply', id, ok: true, value: entry.ok === undefined ? null : entry.ok },
    ]);

  window.webkit = {
    messageHandlers: {
      ipc: {
        postMessage(text) {
          const message = JSON.parse(text);
          calls.push(message);
          if (message.cmd === 'plugin:event|listen') {
            lastEventId += 1;
            listeners.push({ event: message.args.event, handler: message.args.handler, eventId: lastEventId });
            answer(message.id, { ok: lastEventId });
            return;
          }
          let entry = table[message.cmd];
          if (entry && entry.byTarget) entry = entry.byTarget[message.args.target];
          if (entry && entry.byInstallPath) entry = entry.byInstallPath[message.args.installPath];
          if (!entry) answer(message.id, { err: `Command ${message.cmd} not found` });
          else if (entry.hold) held.push(message);
          else answer(message.id, entry);
        },
      },
    },
  };

  window.__fakeBridge = {
    calls,
    commands: () => calls.map((call) => call.cmd),
    callsOf: (cmd) => calls.filter((call) => call.cmd === cmd),
    setReply(cmd, entry) {
      table[cmd] = entry;
    },
    heldCount: (cmd) => held.filter((call) => call.cmd === cmd).length,
    release(cmd, entry) {
      const index = held.findIndex((call) => call.cmd === cmd);
      if (index < 0) throw new Error(`no held call of ${cmd}`);
      const [call] = held.splice(index, 1);
      answer(call.id, entry);
    },
    listenerCount: () => listeners.length,
    // All payloads go out in one batch, as the shell sends queued events.
    emit(payloads) {
      const batch = [];
      for (const listener of listeners) {
        if (listener.event !== 'download-progress') continue;
        for (const payload of payloads) {
          batch.push({
            kind: 'event',
            event: 'download-progress',
            eventId: listener.eventId,
            handler: listener.handler,
            payload,
          });
        }
      }
      window.__launcherIpc.receive(batch);
    },
  };
}
