export { invoke } from './ipc.js';
export { listen } from './event.js';
export { closeWindow } from './window.js';
export { checkUpdate, Update } from './updater.js';
export { relaunch } from './process.js';
export { installLinkHandler, openExternal } from './shell.js';
