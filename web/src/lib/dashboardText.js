import { LauncherStatus } from '../store/launcherStatus.js';

const MIB = 1048576;

// Nearest whole number, a tie going to the larger one.
const wholeNumber = (value) => Math.round(Number(value) || 0);

export function isBusy(status) {
  return (
    status === LauncherStatus.VERIFYING ||
    status === LauncherStatus.DOWNLOADING ||
    status === LauncherStatus.CHECKING_VERSION ||
    status === LauncherStatus.PLAYING
  );
}

export function getStatusText(status, selectedTarget, updateInfo) {
  const server = selectedTarget === 'server';
  switch (status) {
    case LauncherStatus.CHECKING_VERSION:
      return 'Checking for updates...';
    case LauncherStatus.VERIFYING:
      return 'Verifying files...';
    case LauncherStatus.DOWNLOADING:
      return 'Downloading...';
    case LauncherStatus.READY:
      return server ? 'Server ready' : 'Ready to play';
    case LauncherStatus.PLAYING:
      return server ? 'Server is running' : 'Game is running';
    case LauncherStatus.UNAVAILABLE:
      return 'No game version available on server';
    case LauncherStatus.ERROR:
      return 'Error';
    case LauncherStatus.IDLE:
      return updateInfo ? 'Ready to install' : 'Initializing...';
    default:
      return 'Initializing...';
  }
}

export function getMainButtonLabel(status, selectedTarget, updateInfo) {
  const server = selectedTarget === 'server';
  if (status === LauncherStatus.UNAVAILABLE) return 'REFRESH';
  if (!updateInfo) return 'CHECK';
  const isUpdate = updateInfo.update_type === 'update';
  switch (status) {
    case LauncherStatus.READY:
      return server ? 'START SERVER' : 'PLAY';
    case LauncherStatus.VERIFYING:
      return 'VERIFYING...';
    case LauncherStatus.DOWNLOADING:
      return isUpdate ? 'UPDATING...' : 'INSTALLING...';
    case LauncherStatus.PLAYING:
      return 'PLAYING';
    case LauncherStatus.ERROR:
      return 'RETRY';
    default:
      if (isUpdate) return server ? 'UPDATE SERVER' : 'UPDATE';
      return server ? 'INSTALL SERVER' : 'INSTALL';
  }
}

// What the main button does depends on the status alone, whatever its label says.
export function mainButtonAction(status) {
  switch (status) {
    case LauncherStatus.READY:
      return 'launchGame';
    case LauncherStatus.IDLE:
    case LauncherStatus.ERROR:
      return 'downloadGame';
    case LauncherStatus.UNAVAILABLE:
      return 'checkGameVersion';
    default:
      return null;
  }
}

const listLength = (list) => (Array.isArray(list) ? list.length : 0);

export function getUpdateSummary(updateInfo) {
  if (!updateInfo || updateInfo.update_type === 'up_to_date') return null;
  const size = wholeNumber(updateInfo.total_download_size / MIB);
  const toDownload = `${size} MB to download`;
  if (updateInfo.update_type === 'fresh') {
    return `Fresh install ${updateInfo.version} — ${toDownload}`;
  }

  const packages = Array.isArray(updateInfo.packages) ? updateInfo.packages : [];
  let fileCount = 0;
  let removedCount = 0;
  for (const pkg of packages) {
    fileCount += listLength(pkg.new_files) + listLength(pkg.changed_files);
    removedCount += listLength(pkg.deleted_files);
  }
  const current = updateInfo.current_version;
  const versionPart =
    current && current !== updateInfo.version ? `${current} → ${updateInfo.version}` : updateInfo.version;
  const files = `${fileCount} file${fileCount === 1 ? '' : 's'}`;
  const removed = removedCount > 0 ? `, ${removedCount} removed` : '';
  return `Update ${versionPart} — ${files}${removed} — ${toDownload}`;
}

export function progressPhaseName(status) {
  switch (status) {
    case LauncherStatus.CHECKING_VERSION:
      return 'Checking files';
    case LauncherStatus.VERIFYING:
      return 'Verifying files';
    case LauncherStatus.DOWNLOADING:
      return 'Downloading';
    default:
      return null;
  }
}

export function getProgressFigures(progress) {
  const percent = Math.min(Number(progress.progress_percent) || 0, 100);
  const downloaded = wholeNumber(progress.downloaded_bytes / MIB);
  const total = wholeNumber(progress.total_bytes / MIB);
  return {
    fillWidth: percent,
    percentText: `${wholeNumber(percent)}%`,
    amountText: `${downloaded} MB / ${total} MB`,
    speedText: `${(Number(progress.speed_mbps) || 0).toFixed(1)} MB/s`,
  };
}

export function versionFigure(version) {
  return version && version.version ? version.version : '0.0.0';
}

export function loginErrorText(error) {
  if (error && typeof error.message === 'string' && error.message !== '') return error.message;
  const text = error == null ? '' : String(error);
  return text !== '' ? text : 'Authentication failed';
}

// The install path field's example, in the form of the platform's default ("~/Games/…" on Linux,
// "D:/Games/…" on Windows): a player who copies it gets a folder where they expect one.
export function exampleInstallPath(defaultPath) {
  const text = String(defaultPath ?? '');
  const cut = Math.max(text.lastIndexOf('/'), text.lastIndexOf('\\'));
  return `${text.slice(0, cut + 1)}HalcyonIronhold`;
}
