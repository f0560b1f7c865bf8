import { invoke } from '../framework/index.js';

export const GameApi = {
  checkVersion: (target) => invoke('check_version', { target }),
  checkForUpdates: (installPath, target) => invoke('check_for_updates', { installPath, target }),
  installOrUpdate: (installPath, target) => invoke('install_or_update', { installPath, target }),
  cancelDownload: () => invoke('cancel_download'),
  verifyFiles: (installPath, target) => invoke('verify_files', { installPath, target }),
  launchGame: (token, installPath, target) => invoke('launch_game', { token, installPath, target }),
  getInstallPath: (target) => invoke('get_install_path', { target }),
};
