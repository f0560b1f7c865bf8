import { useLauncherStore } from '../store/useLauncherStore.js';
import { bannerButtonClassName, bannerClassName, bannerTextClassName } from '../styles/classNames.js';

export default function LauncherUpdateBanner() {
  const launcherUpdate = useLauncherStore((state) => state.launcherUpdate);
  const isUpdatingLauncher = useLauncherStore((state) => state.isUpdatingLauncher);
  const applyLauncherUpdate = useLauncherStore((state) => state.applyLauncherUpdate);

  if (!launcherUpdate) return null;

  return (
    <div className={bannerClassName} role="status">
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
  );
}
