// Stands in for the native shell under Node: every command is answered by a handler from
// the table (its return value, or its rejection as the error text), through the same
// receive() batches the real shell uses.
export function deferred() {
  let resolve;
  let reject;
  const promise = new Promise((res, rej) => {
    resolve = res;
    reject = rej;
  });
  return { promise, resolve, reject };
}

export function installFakeBridge(table = {}) {
  const calls = [];
  const listeners = [];
  let lastEventId = 0;
  const receive = (batch) => window.__launcherIpc.receive(batch);

  const answer = async (message) => {
    if (message.cmd === 'plugin:event|listen') {
      lastEventId += 1;
      listeners.push({ ...message.args, eventId: lastEventId });
      return lastEventId;
    }
    const handler = table[message.cmd];
    if (!handler) throw `Command ${message.cmd} not found`;
    return handler(message.args);
  };

  window.webkit = {
    messageHandlers: {
      ipc: {
        postMessage(text) {
          const message = JSON.parse(text);
          calls.push(message);
          answer(message).then(
            (value) => receive([{ kind: 'reply', id: message.id, ok: true, value: value ?? null }]),
            (error) => receive([{ kind: 'reply', id: message.id, ok: false, error: String(error) }]),
          );
        },
      },
    },
  };

  return {
    calls,
    table,
    callsOf: (cmd) => calls.filter((call) => call.cmd === cmd),
    commands: () => calls.map((call) => call.cmd),
    listeners,
    emit(...payloads) {
      const batch = [];
      for (const listener of listeners) {
        for (const payload of payloads) {
          batch.push({ kind: 'event', event: listener.event, eventId: listener.eventId, handler: listener.handler, payload });
        }
      }
      receive(batch);
    },
  };
}

// Lets every reply, event and awaited step that is already due run to its end.
export async function settle() {
  for (let i = 0; i < 20; i += 1) await new Promise((done) => setTimeout(done, 0));
}
