import { create } from 'zustand';
import { AuthApi } from '../api/authApi.js';
import { GameApi } from '../api/gameApi.js';
import { ServerSettingsApi } from '../api/serverSettingsApi.js';
import { checkUpdate, listen, relaunch } from '../framework/index.js';
import { LauncherStatus } from './launcherStatus.js';

export { LauncherStatus };

const NOT_AUTHENTICATED = 'Not authenticated or settings missing';

// Command rejections are the native error text; anything else is written as text too.
const errorText = (error) => String(error);

// A stored path that is blank after trimming defers to the native default (null here); a
// usable one is passed exactly as the player saved it.
function storedInstallPath(settings) {
  const stored = settings ? settings.installPath : undefined;
  return typeof stored === 'string' && stored.trim() !== '' ? stored : null;
}

// The folder that the check, install, verify and launch all work in, so that the status always
// tells the state of the folder the next click would use.
async function chooseInstallPath(settings, target) {
  return storedInstallPath(settings) ?? GameApi.getInstallPath(target);
}

// While one of these flows runs, its status stays; the flow checks the folder when it ends.
const FLOW_STATUSES = new Set([
  LauncherStatus.DOWNLOADING,
  LauncherStatus.VERIFYING,
  LauncherStatus.PLAYING,
]);

const initialState = {
  isAuthenticated: false,
  user: null,
  token: null,
  gameVersions: null,
  selectedTarget: 'client',
  updateInfo: null,
  launcherStatus: LauncherStatus.IDLE,
  downloadProgress: null,
  errorMessage: null,
  settings: null,
  launcherUpdate: null,
  isUpdatingLauncher: false,
  // Kept apart from errorMessage, which every sign-in and check clears: the player must see why
  // the launcher did not update, on whichever screen, until they try again or dismiss it.
  launcherUpdateError: null,
};

export const useLauncherStore = create((set, get) => ({
  ...initialState,

  initialize: async () => {
    try {
      const settings = await ServerSettingsApi.getSettings();
      set({ settings });

      try {
        const update = await checkUpdate();
        if (update) set({ launcherUpdate: update });
      } catch {
        // No feed, no offer: the launcher simply goes on with the build it has.
      }

      listen('download-progress', (event) => handleDownloadProgress(event.payload)).catch(
        (error) => console.error('Failed to initialize launcher:', error),
      );
    } catch (error) {
      console.error('Failed to initialize launcher:', error);
    }
  },

  applyLauncherUpdate: async () => {
    const update = get().launcherUpdate;
    if (!update) return;
    set({ isUpdatingLauncher: true, errorMessage: null, launcherUpdateError: null });
    try {
      await update.downloadAndInstall();
      await relaunch();
    } catch (error) {
      set({ isUpdatingLauncher: false, launcherUpdateError: `Launcher update failed: ${errorText(error)}` });
    }
  },

  dismissLauncherUpdateError: () => {
    set({ launcherUpdateError: null });
  },

  login: async (username, password) => {
    await signIn(set, get, () => AuthApi.login(username, password));
  },

  register: async (username, email, password) => {
    await signIn(set, get, () => AuthApi.register(username, email, password));
  },

  logout: async () => {
    try {
      await AuthApi.logout();
    } catch (error) {
      console.error('Logout failed:', error);
      return;
    }
    set({
      isAuthenticated: false,
      user: null,
      token: null,
      gameVersions: null,
      updateInfo: null,
      launcherStatus: LauncherStatus.IDLE,
    });
  },

  setSelectedTarget: (target) => {
    set({ selectedTarget: target });
    get().checkGameVersion(target);
  },

  checkGameVersion: async (target) => {
    if (get().launcherStatus === LauncherStatus.CHECKING_VERSION) return;
    set({ launcherStatus: LauncherStatus.CHECKING_VERSION, downloadProgress: null, errorMessage: null });
    const checkedTarget = target ?? get().selectedTarget;
    let checkedPath; // the stored path the plan describes, once it is asked for

    try {
      const [client, server] = await Promise.all([
        GameApi.checkVersion('client'),
        GameApi.checkVersion('server'),
      ]);
      set({ gameVersions: { client, server } });

      const version = checkedTarget === 'server' ? server : client;
      if (!version || !version.available) {
        set({ updateInfo: null, launcherStatus: LauncherStatus.UNAVAILABLE, downloadProgress: null });
      } else {
        const { settings } = get();
        checkedPath = storedInstallPath(settings);
        const installPath = await chooseInstallPath(settings, checkedTarget);
        const updateInfo = await GameApi.checkForUpdates(installPath, checkedTarget);
        set({
          updateInfo,
          downloadProgress: null,
          launcherStatus:
            updateInfo.update_type === 'up_to_date' ? LauncherStatus.READY : LauncherStatus.IDLE,
        });
      }
    } catch {
      set({
        errorMessage: 'Failed to check game version',
        launcherStatus: LauncherStatus.ERROR,
        downloadProgress: null,
      });
      return;
    }

    // A target click or a saved path during the check was turned away by the guard above;
    // without a second look the dashboard would show the plan of another target or folder.
    const now = get();
    const pathChanged = checkedPath !== undefined && storedInstallPath(now.settings) !== checkedPath;
    if (now.selectedTarget !== checkedTarget || pathChanged) await get().checkGameVersion();
  },

  downloadGame: async () => {
    const { token, settings, selectedTarget: target } = get();
    if (!token || !settings) {
      set({ errorMessage: NOT_AUTHENTICATED });
      return;
    }
    try {
      const installPath = await chooseInstallPath(settings, target);
      set({ launcherStatus: LauncherStatus.DOWNLOADING, downloadProgress: null, errorMessage: null });
      await GameApi.installOrUpdate(installPath, target);
    } catch (error) {
      set({ errorMessage: `Download failed: ${errorText(error)}`, launcherStatus: LauncherStatus.ERROR });
      return;
    }
    set({ launcherStatus: LauncherStatus.READY });
    await get().checkGameVersion();
  },

  cancelDownload: async () => {
    try {
      await GameApi.cancelDownload();
    } catch (error) {
      set({ errorMessage: `Cancel failed: ${errorText(error)}` });
    }
  },

  verifyFiles: async () => {
    const { settings, selectedTarget: target } = get();
    try {
      const installPath = await chooseInstallPath(settings, target);
      set({ launcherStatus: LauncherStatus.VERIFYING, downloadProgress: null, errorMessage: null });
      await GameApi.verifyFiles(installPath, target);
    } catch (error) {
      set({
        errorMessage: `Verify failed: ${errorText(error)}`,
        launcherStatus: LauncherStatus.ERROR,
        downloadProgress: null,
      });
      return;
    }
    set({ launcherStatus: LauncherStatus.READY, downloadProgress: null });
    await get().checkGameVersion();
  },

  launchGame: async () => {
    const { token, settings, selectedTarget: target } = get();
    if (!token || !settings) {
      set({ errorMessage: NOT_AUTHENTICATED });
      return;
    }
    try {
      const installPath = await chooseInstallPath(settings, target);
      // An earlier error stays in view while the game runs.
      set({ launcherStatus: LauncherStatus.VERIFYING, downloadProgress: null });
      await GameApi.launchGame(token, installPath, target);
    } catch (error) {
      set({
        errorMessage: `Failed to launch game: ${errorText(error)}`,
        launcherStatus: LauncherStatus.ERROR,
      });
      return;
    }
    set({ launcherStatus: LauncherStatus.READY, downloadProgress: null });
    // A path saved while the game ran was left unchecked so as not to hide "playing".
    if (storedInstallPath(get().settings) !== storedInstallPath(settings)) await get().checkGameVersion();
  },

  updateSettings: async (settings) => {
    try {
      await ServerSettingsApi.saveSettings(settings);
    } catch (error) {
      console.error('Failed to save settings:', error);
      return;
    }
    set({ settings });
    // The status follows the saved folder at once, unless a running flow owns the status: an
    // install or verify checks again when it ends, and a launch when the path has changed.
    if (!FLOW_STATUSES.has(get().launcherStatus)) await get().checkGameVersion();
  },
}));

async function signIn(set, get, request) {
  set({ launcherStatus: LauncherStatus.IDLE, errorMessage: null });
  let user;
  try {
    user = await request();
  } catch (error) {
    set({ errorMessage: errorText(error), launcherStatus: LauncherStatus.ERROR });
    throw error;
  }
  set({ isAuthenticated: true, user, token: user?.token ?? null });
  await get().checkGameVersion();
}

const STATUS_OF_EVENT = new Map([
  ['verifying', LauncherStatus.VERIFYING],
  ['checking', LauncherStatus.CHECKING_VERSION],
  ['launched', LauncherStatus.PLAYING],
]);

// Progress events name neither their command nor their target, so every event is
// applied whatever flow runs and whoever is signed in.
export function handleDownloadProgress(progress) {
  const { getState, setState } = useLauncherStore;
  const status = progress?.status;

  if (status === 'checking' && getState().launcherStatus !== LauncherStatus.CHECKING_VERSION) return;
  if (status === 'cancelled') {
    setState({ downloadProgress: null, launcherStatus: LauncherStatus.IDLE });
    getState().checkGameVersion();
    return;
  }
  if (status === 'complete') {
    setState({ downloadProgress: null, launcherStatus: LauncherStatus.READY });
    return;
  }
  setState({
    downloadProgress: progress,
    launcherStatus: STATUS_OF_EVENT.get(status) ?? LauncherStatus.DOWNLOADING,
  });
}

export function resetLauncherStore() {
  useLauncherStore.setState(initialState);
}
