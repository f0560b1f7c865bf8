// Transport to the native shell. Requests go out through WebKit's script message
// handler "ipc"; the shell answers by calling window.__launcherIpc.receive with a
// batch (a JSON array) of replies and events, in the order it produced them.

const pendingCalls = new Map();
const eventHandlers = new Map();
let lastCallId = 0;
let lastHandlerId = 0;
let installedOn = null;

function messageChannel() {
  const handlers = globalThis.window?.webkit?.messageHandlers;
  return handlers ? handlers.ipc : undefined;
}

function deliverEvent(message) {
  const handler = eventHandlers.get(message.handler);
  if (!handler) return;
  try {
    handler({ event: message.event, id: message.eventId, payload: message.payload });
  } catch (error) {
    // One faulty listener must not starve the rest of the batch.
    console.error('Event handler failed:', error);
  }
}

function settleCall(message) {
  const call = pendingCalls.get(message.id);
  if (!call) return;
  pendingCalls.delete(message.id);
  if (message.ok) call.resolve(message.value);
  else call.reject(message.error);
}

// Called by the shell, possibly with thousands of progress events at once: one plain
// loop, no per-message allocation beyond the event object handed to the listener.
export function receive(batch) {
  const messages = typeof batch === 'string' ? JSON.parse(batch) : batch;
  if (!Array.isArray(messages)) return;
  for (let i = 0; i < messages.length; i += 1) {
    const message = messages[i];
    if (message === null || typeof message !== 'object') continue;
    if (message.kind === 'event') deliverEvent(message);
    else if (message.kind === 'reply') settleCall(message);
  }
}

export function installReceiver(target = globalThis.window) {
  if (!target || installedOn === target) return;
  target.__launcherIpc = { receive };
  installedOn = target;
}

export function invoke(cmd, args = {}) {
  installReceiver();
  const channel = messageChannel();
  if (!channel) return Promise.reject('IPC bridge unavailable');
  lastCallId += 1;
  const id = lastCallId;
  return new Promise((resolve, reject) => {
    pendingCalls.set(id, { resolve, reject });
    try {
      channel.postMessage(JSON.stringify({ id, cmd, args: args ?? {} }));
    } catch (error) {
      pendingCalls.delete(id);
      reject(String(error));
    }
  });
}

export function registerEventHandler(handler) {
  lastHandlerId += 1;
  eventHandlers.set(lastHandlerId, handler);
  return lastHandlerId;
}

export function dropEventHandler(handlerId) {
  eventHandlers.delete(handlerId);
}

installReceiver();
