import { useEffect, useState } from 'react';
import { DEFAULT_INSTALL_PATH, NEWS_SITE_URL } from '../config.js';
import { closeWindow } from '../framework/index.js';
import {
  exampleInstallPath,
  getMainButtonLabel,
  getProgressFigures,
  getStatusText,
  getUpdateSummary,
  isBusy,
  mainButtonAction,
  progressPhaseName,
  versionFigure,
} from '../lib/dashboardText.js';
import { LauncherStatus, useLauncherStore } from '../store/useLauncherStore.js';
import {
  bandTextClassName,
  brandLabelClassName,
  cancelButtonClassName,
  captionClassName,
  cardClassName,
  cardTitleClassName,
  compactInputClassName,
  errorBoxClassName,
  exitButtonClassName,
  headerClassName,
  heroBandClassName,
  heroHeadingClassName,
  labelClassName,
  logoutButtonClassName,
  mainButtonBase,
  mainButtonDisabled,
  mainButtonEnabled,
  noticeBoxClassName,
  progressFillClassName,
  progressTrackClassName,
  secondaryButtonClassName,
  sectionTitleClassName,
  statusDotBase,
  toggleButtonActive,
  toggleButtonBase,
  toggleButtonInactive,
  verifyButtonClassName,
} from '../styles/classNames.js';
import NewsItem from './NewsItem.jsx';

const PROGRESS_STATUSES = new Set([
  LauncherStatus.CHECKING_VERSION,
  LauncherStatus.VERIFYING,
  LauncherStatus.DOWNLOADING,
]);

const siteName = NEWS_SITE_URL.replace(/^[a-z]+:\/\//i, '').replace(/\/+$/, '');

function statusDotClass(status) {
  if (status === LauncherStatus.READY) return `${statusDotBase} bg-varn-success`;
  if (status === LauncherStatus.ERROR) return `${statusDotBase} bg-varn-error`;
  return `${statusDotBase} bg-varn-gold animate-pulse`;
}

function TargetButton({ target, selectedTarget, onSelect, children }) {
  const active = target === selectedTarget;
  return (
    <button
      type="button"
      onClick={() => onSelect(target)}
      aria-pressed={active}
      className={`${toggleButtonBase} ${active ? toggleButtonActive : toggleButtonInactive}`}
    >
      {children}
    </button>
  );
}

function ProgressBlock({ status, progress, onCancel }) {
  const figures = getProgressFigures(progress);
  const downloading = status === LauncherStatus.DOWNLOADING;
  return (
    <div className="mb-6" data-testid="progress">
      <div className="flex items-end justify-between mb-2">
        <span className="font-display text-sm uppercase tracking-[0.2em] text-varn-text/70">
          {progressPhaseName(status)}
        </span>
        <span className="font-display text-lg text-varn-gold-light">{figures.percentText}</span>
      </div>
      <div className={progressTrackClassName}>
        {/* Keyed by status so that a new phase starts from its own width instead of sliding. */}
        <div key={status} className={progressFillClassName} style={{ width: `${figures.fillWidth}%` }} />
      </div>
      {downloading && (
        <>
          <div className="mt-2 flex justify-between text-sm text-varn-text/50">
            <span>{figures.amountText}</span>
            <span>{figures.speedText}</span>
          </div>
          <button type="button" onClick={onCancel} className={cancelButtonClassName}>
            Cancel Download
          </button>
        </>
      )}
    </div>
  );
}

export default function Dashboard() {
  const user = useLauncherStore((state) => state.user);
  const gameVersions = useLauncherStore((state) => state.gameVersions);
  const selectedTarget = useLauncherStore((state) => state.selectedTarget);
  const updateInfo = useLauncherStore((state) => state.updateInfo);
  const launcherStatus = useLauncherStore((state) => state.launcherStatus);
  const downloadProgress = useLauncherStore((state) => state.downloadProgress);
  const errorMessage = useLauncherStore((state) => state.errorMessage);
  const settings = useLauncherStore((state) => state.settings);
  const actions = useLauncherStore.getState();

  const [installPathInput, setInstallPathInput] = useState('');

  useEffect(() => {
    if (settings) setInstallPathInput(settings.installPath == null ? '' : String(settings.installPath));
  }, [settings]);

  // The store's actions never change, so only these two fields decide when to look again.
  useEffect(() => {
    if (gameVersions === null && launcherStatus === LauncherStatus.IDLE) actions.checkGameVersion();
  }, [gameVersions, launcherStatus]);

  const busy = isBusy(launcherStatus);
  const summary = launcherStatus === LauncherStatus.IDLE ? getUpdateSummary(updateInfo) : null;
  const showProgress = downloadProgress !== null && PROGRESS_STATUSES.has(launcherStatus);

  const handleMainButtonClick = () => {
    const action = mainButtonAction(launcherStatus);
    if (action) actions[action]();
  };

  const handleSaveInstallPath = async () => {
    if (!settings) return;
    await actions.updateSettings({ ...settings, installPath: installPathInput.trim() });
  };

  const handleExit = () => {
    closeWindow().catch((error) => console.error('Failed to close window:', error));
  };

  return (
    <div className="min-h-full bg-varn-bg font-body">
      <header className={headerClassName}>
        <div className="container mx-auto px-6 py-3 flex items-center justify-between gap-6">
          {/* The brand keeps its line at every window width; a long player name gives way instead. */}
          <div className="flex items-baseline gap-3 shrink-0 whitespace-nowrap">
            <h1 className="font-display text-2xl font-bold uppercase tracking-wide text-varn-text">
              Halcyon <span className="text-varn-gold">Ironhold</span>
            </h1>
            <span className="font-display text-[10px] font-semibold uppercase tracking-[0.32em] text-varn-text/50">
              Glass Harbor — Launcher
            </span>
          </div>
          <div className="flex items-center gap-4 min-w-0">
            <div className="text-right min-w-0">
              <div className={captionClassName}>Operator</div>
              <div
                className="text-sm font-semibold text-varn-gold-light truncate"
                title={user?.username ?? ''}
                data-testid="operator"
              >
                {user?.username ?? ''}
              </div>
            </div>
            <button type="button" onClick={() => actions.logout()} className={`${logoutButtonClassName} shrink-0`}>
              Logout
            </button>
            <button type="button" onClick={handleExit} className={`${exitButtonClassName} shrink-0`}>
              Exit
            </button>
          </div>
        </div>
      </header>

      <main className="container mx-auto px-6 py-8">
        <div className="grid grid-cols-1 lg:grid-cols-3 gap-6">
          <section className={`${cardClassName} lg:col-span-2 overflow-hidden`}>
            <div
              className="relative h-80 bg-cover bg-center"
              style={{ backgroundImage: 'url(/assets/tactical-map.jpg)' }}
            >
              <div className="absolute inset-0 bg-gradient-to-t from-varn-paper via-varn-bg/60 to-varn-bg/30" />
              <div className="relative h-full flex flex-col items-center justify-center text-center">
                <div className={brandLabelClassName}>Halcyon</div>
                <h2 className={heroHeadingClassName}>Ironhold</h2>
                <div className={heroBandClassName}>
                  <span className={bandTextClassName}>Glass Harbor</span>
                </div>
              </div>
            </div>

            <div className="p-6">
              <div className="flex items-start justify-between gap-6 mb-6">
                <div>
                  <h3 className={sectionTitleClassName}>Mission Briefing</h3>
                  <p className="max-w-sm text-varn-text/70">
                    The classic tactical shooter, rebuilt from the ground up. Free community remake.
                  </p>
                </div>
                <div className="text-right">
                  <div className={captionClassName}>Client Version</div>
                  <div className="font-display font-semibold text-varn-gold-light" data-testid="client-version">
                    {versionFigure(gameVersions?.client)}
                  </div>
                  <div className={`${captionClassName} pt-1`}>Server Version</div>
                  <div className="font-display font-semibold text-varn-gold-light" data-testid="server-version">
                    {versionFigure(gameVersions?.server)}
                  </div>
                  {updateInfo?.current_version ? (
                    <>
                      <div className={`${captionClassName} pt-1`}>Installed</div>
                      <div className="text-sm text-varn-text/80" data-testid="installed-version">
                        {updateInfo.current_version}
                      </div>
                    </>
                  ) : null}
                </div>
              </div>

              <div className="flex gap-3 mb-6">
                <TargetButton target="client" selectedTarget={selectedTarget} onSelect={actions.setSelectedTarget}>
                  Client + Assets
                </TargetButton>
                <TargetButton target="server" selectedTarget={selectedTarget} onSelect={actions.setSelectedTarget}>
                  Dedicated Server
                </TargetButton>
              </div>

              {showProgress && (
                <ProgressBlock
                  status={launcherStatus}
                  progress={downloadProgress}
                  onCancel={() => actions.cancelDownload()}
                />
              )}

              {summary && (
                <div className={`${noticeBoxClassName} mb-6`} data-testid="update-summary">
                  <p className="text-sm">{summary}</p>
                </div>
              )}

              <div className="flex items-center gap-3 mb-6">
                <span className={statusDotClass(launcherStatus)} data-testid="status-dot" />
                <span className="text-varn-text/80" data-testid="status-text">
                  {getStatusText(launcherStatus, selectedTarget, updateInfo)}
                </span>
              </div>

              {errorMessage && (
                <div className={`${errorBoxClassName} mb-6`} role="alert">
                  <p className="text-sm">{errorMessage}</p>
                </div>
              )}

              <button
                type="button"
                onClick={handleMainButtonClick}
                disabled={busy}
                data-testid="main-button"
                className={`${mainButtonBase} ${busy ? mainButtonDisabled : mainButtonEnabled}`}
              >
                {getMainButtonLabel(launcherStatus, selectedTarget, updateInfo)}
              </button>
            </div>
          </section>

          <aside className="space-y-6">
            <div className={`${cardClassName} p-6`}>
              <h3 className={cardTitleClassName}>Intel — Latest News</h3>
              <div className="space-y-4">
                <NewsItem
                  title="Version 1.0.0 Released"
                  date="Sep 5, 2026"
                  description="First public build — client, assets and dedicated server via CDN"
                />
                <NewsItem
                  title="Community Workshop"
                  date="Sep 1, 2026"
                  description={`Submit your custom skins at ${siteName}`}
                />
              </div>
            </div>

            <div className={`${cardClassName} p-6`}>
              <h3 className={cardTitleClassName}>Quick Settings</h3>
              <label htmlFor="installPath" className={labelClassName}>
                Install Path
              </label>
              <input
                id="installPath"
                type="text"
                value={installPathInput}
                onChange={(event) => setInstallPathInput(event.target.value)}
                placeholder={`e.g. ${exampleInstallPath(DEFAULT_INSTALL_PATH)}`}
                className={compactInputClassName}
              />
              <p className="mt-2 text-sm text-varn-text/50">
                Client and Server are installed in subfolders below this path.
              </p>
              <div className="mt-4 space-y-3">
                <button type="button" onClick={handleSaveInstallPath} className={secondaryButtonClassName}>
                  Save Install Path
                </button>
                <button
                  type="button"
                  onClick={() => actions.verifyFiles()}
                  disabled={busy}
                  className={verifyButtonClassName}
                >
                  Verify Game Files
                </button>
              </div>
            </div>
          </aside>
        </div>
      </main>
    </div>
  );
}
