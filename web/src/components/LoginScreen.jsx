import { useState } from 'react';
import { loginErrorText } from '../lib/dashboardText.js';
import { useLauncherStore } from '../store/useLauncherStore.js';
import {
  bandTextClassName,
  brandLabelClassName,
  errorBoxClassName,
  inputClassName,
  labelClassName,
  loginBandClassName,
  loginCardClassName,
  loginCardLineClassName,
  loginHeadingBrandClassName,
  loginHeadingClassName,
  primaryButtonBase,
  primaryButtonDisabled,
  primaryButtonEnabled,
} from '../styles/classNames.js';

export default function LoginScreen() {
  const login = useLauncherStore((state) => state.login);
  const register = useLauncherStore((state) => state.register);

  const [mode, setMode] = useState('login');
  const [username, setUsername] = useState('');
  const [email, setEmail] = useState('');
  const [password, setPassword] = useState('');
  const [busy, setBusy] = useState(false);
  const [error, setError] = useState(null);

  const registering = mode === 'register';

  const handleSubmit = async (event) => {
    event.preventDefault();
    setError(null);
    setBusy(true);
    try {
      if (registering) await register(username, email, password);
      else await login(username, password);
    } catch (failure) {
      setError(loginErrorText(failure));
    } finally {
      setBusy(false);
    }
  };

  const switchMode = () => {
    setMode(registering ? 'login' : 'register');
    setError(null);
  };

  let submitLabel = registering ? 'Create Account' : 'Login';
  if (busy) submitLabel = registering ? 'Creating account…' : 'Logging in…';

  return (
    <div className="relative min-h-full flex items-center justify-center p-4 overflow-hidden">
      <div
        className="absolute inset-0 bg-cover bg-center"
        style={{ backgroundImage: 'url(/assets/menu-back.jpg)' }}
      />
      <div className="absolute inset-0 bg-gradient-to-b from-varn-bg/80 via-varn-bg/70 to-varn-bg/95" />

      <div className="relative w-full max-w-md">
        <div className="text-center mb-8">
          <div className={brandLabelClassName}>Halcyon</div>
          <h1 className={loginHeadingBrandClassName}>Ironhold</h1>
          <div className={loginBandClassName}>
            <span className={bandTextClassName}>Glass Harbor</span>
          </div>
        </div>

        <div className={loginCardClassName}>
          <div className={loginCardLineClassName} />
          <div className="p-8">
            <h2 className={loginHeadingClassName}>{registering ? 'Create Account' : 'Deploy — Login'}</h2>

            <form onSubmit={handleSubmit} className="space-y-4">
              <div>
                <label htmlFor="username" className={labelClassName}>
                  Username
                </label>
                <input
                  id="username"
                  type="text"
                  value={username}
                  onChange={(event) => setUsername(event.target.value)}
                  className={inputClassName}
                  placeholder="Enter your username"
                  required
                  disabled={busy}
                />
              </div>

              {registering && (
                <div>
                  <label htmlFor="email" className={labelClassName}>
                    Email
                  </label>
                  <input
                    id="email"
                    type="email"
                    value={email}
                    onChange={(event) => setEmail(event.target.value)}
                    className={inputClassName}
                    placeholder="Enter your email"
                    required
                    disabled={busy}
                  />
                </div>
              )}

              <div>
                <label htmlFor="password" className={labelClassName}>
                  Password
                </label>
                <input
                  id="password"
                  type="password"
                  value={password}
                  onChange={(event) => setPassword(event.target.value)}
                  className={inputClassName}
                  placeholder="Enter your password"
                  required
                  disabled={busy}
                />
              </div>

              {error && (
                <div className={errorBoxClassName} role="alert">
                  <p className="text-sm">{error}</p>
                </div>
              )}

              <button
                type="submit"
                disabled={busy}
                className={`${primaryButtonBase} ${busy ? primaryButtonDisabled : primaryButtonEnabled}`}
              >
                {submitLabel}
              </button>
            </form>

            <div className="mt-6 text-center">
              <button
                type="button"
                onClick={switchMode}
                disabled={busy}
                className="text-sm text-varn-gold-light hover:text-varn-gold hover:underline transition-colors"
              >
                {registering ? 'Already have an account? Login' : 'Create new account'}
              </button>
            </div>
          </div>
        </div>
      </div>
    </div>
  );
}
