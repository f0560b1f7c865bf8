import { useLauncherStore } from '../store/useLauncherStore.js';
import {
  bannerButtonClassName,
  bannerClassName,
  bannerRowClassName,
  bannerTextClassName,
  dismissButtonClassName,
  errorBoxClassName,
} from '../styles/classNames.js';

export default function LauncherUpdateBanner() {
  const launcherUpdate = useLauncherStore((state) => state.launcherUpdate);
  const isUpdatingLauncher = useLauncherStore((state) => state.isUpdatingLauncher);
  const launcherUpdateError = useLauncherStore((state) => state.launcherUpdateError);
  const applyLauncherUpdate = useLauncherStore((state) => state.applyLauncherUpdate);
  const dismissLauncherUpdateError = useLauncherStore((state) => state.dismissLauncherUpdateError);

  if (!launcherUpdate) return null;

  return (
    <div className={bannerClassName} role="status">
      <div className={bannerRowClassName}>
        <span className={bannerTextClassName}>Launcher update {launcherUpdate.version} available</span>
        <button
          type="button"
          onClick={() => applyLauncherUpdate()}
          disabled={isUpdatingLauncher}
          className={bannerButtonClassName}
        >
          {isUpdatingLauncher ? 'Updating…' : 'Update & Restart'}
        </button>
      </div>
      {launcherUpdateError && (
        <div
          className={`${errorBoxClassName} mx-auto mt-2.5 max-w-3xl flex items-start gap-4`}
          role="alert"
          data-testid="launcher-update-error"
        >
          <p className="text-sm flex-1 min-w-0">{launcherUpdateError}</p>
          <button type="button" onClick={() => dismissLauncherUpdateError()} className={dismissButtonClassName}>
            Dismiss
          </button>
        </div>
      )}
    </div>
  );
}
