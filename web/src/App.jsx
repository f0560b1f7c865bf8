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

  return (
    <div className="min-h-screen bg-varn-bg font-body">
      <LauncherUpdateBanner />
      {isAuthenticated ? <Dashboard /> : <LoginScreen />}
    </div>
  );
}
