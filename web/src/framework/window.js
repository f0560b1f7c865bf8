import { invoke } from './ipc.js';

export function closeWindow() {
  return invoke('plugin:window|close', { label: 'main' });
}
