export const LauncherStatus = Object.freeze({
  IDLE: 'idle',
  CHECKING_VERSION: 'checking_version',
  UNAVAILABLE: 'unavailable',
  VERIFYING: 'verifying',
  DOWNLOADING: 'downloading',
  READY: 'ready',
  PLAYING: 'playing',
  ERROR: 'error',
});
