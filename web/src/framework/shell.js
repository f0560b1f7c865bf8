import { invoke } from './ipc.js';

const OPENABLE_SCHEMES = new Set(['http:', 'https:', 'mailto:', 'tel:']);

export function openExternal(path) {
  return invoke('plugin:shell|open', { path });
}

// The web view has no second window to open: links meant for a new window go to the
// system's handler instead, and only for schemes the shell is willing to open; any other
// such link does nothing.
export function installLinkHandler(doc = globalThis.document) {
  const onClick = (event) => {
    if (event.defaultPrevented || event.button !== 0) return;
    const anchor = event.target instanceof Element ? event.target.closest('a[href]') : null;
    if (!anchor || anchor.target !== '_blank') return;
    event.preventDefault();
    let url;
    try {
      url = new URL(anchor.href);
    } catch {
      return;
    }
    if (!OPENABLE_SCHEMES.has(url.protocol)) return;
    openExternal(anchor.href).catch((error) => console.error('Failed to open link:', error));
  };
  doc.addEventListener('click', onClick);
  return () => doc.removeEventListener('click', onClick);
}
