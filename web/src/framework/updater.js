import { invoke } from './ipc.js';

export class Update {
  constructor(metadata) {
    this.rid = metadata.rid;
    this.version = metadata.version;
    this.currentVersion = metadata.currentVersion;
    this.date = metadata.date;
    this.body = metadata.body;
    this.rawJson = metadata.rawJson;
  }

  downloadAndInstall() {
    return invoke('plugin:updater|download_and_install', { rid: this.rid });
  }
}

export async function checkUpdate() {
  const metadata = await invoke('plugin:updater|check', {});
  return metadata ? new Update(metadata) : null;
}
