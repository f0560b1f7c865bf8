import { dropEventHandler, invoke, registerEventHandler } from './ipc.js';

// The handler is registered before the shell hears of it, so no event sent for it
// can arrive unclaimed. The promise answers the shell's event id.
export async function listen(event, handler) {
  const handlerId = registerEventHandler(handler);
  try {
    return await invoke('plugin:event|listen', { event, target: { kind: 'Any' }, handler: handlerId });
  } catch (error) {
    dropEventHandler(handlerId);
    throw error;
  }
}
