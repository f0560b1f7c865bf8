import { useEffect, useRef } from 'react';
import Dashboard from './components/Dashboard.jsx';
import LauncherUpdateBanner from './components/LauncherUpdateBanner.jsx';
import LoginScreen from './components/LoginScreen.jsx';
import { useLauncherStore } from './store/useLauncherStore.js';

export default function App() {
  const isAuthenticated = useLauncherStore((state) => state.isAuthenticated);
  const initialize = useLauncherStore((state) => state.initialize);
  // Strict mode runs effects twice in development; the start-up requests go out once.
  const started = useRef(false);

  useEffect(() => {
    if (started.current) return;
    started.current = true;
    initialize();
  }, [initialize]);

  // The screen scrolls inside its own area below the update bar. The document itself never scrolls,
  // so no scroll bar narrows the viewport that the layout's breakpoint reads: WebKitGTK subtracts a
  // styled page scroll bar from it, chromium does not, and the two would disagree at 1024 pixels.
  return (
    <div className="h-screen flex flex-col bg-varn-bg font-body">
      <LauncherUpdateBanner />
      <div className="flex-1 min-h-0 overflow-y-auto" data-testid="screen">
        {isAuthenticated ? <Dashboard /> : <LoginScreen />}
      </div>
    </div>
  );
}
