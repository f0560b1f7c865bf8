import { DEFAULT_INSTALL_PATH, SERVER_ORIGIN } from '../config.js';

export function builtInSettings() {
  return {
    serverUrl: SERVER_ORIGIN,
    installPath: DEFAULT_INSTALL_PATH,
    autoUpdate: true,
    rememberMe: false,
    language: 'en',
  };
}

function requestHeaders() {
  // The page never stores a token itself, so this normally reads "Bearer null".
  return {
    Authorization: `Bearer ${globalThis.localStorage.getItem('token')}`,
    'Content-Type': 'application/json',
  };
}

const settingsUrl = () => `${SERVER_ORIGIN}/settings`;

export const ServerSettingsApi = {
  async getSettings() {
    try {
      const response = await fetch(settingsUrl(), { method: 'GET', headers: requestHeaders() });
      if (!response.ok) throw new Error(`HTTP error! status: ${response.status}`);
      return await response.json();
    } catch {
      return builtInSettings();
    }
  },

  async saveSettings(settings) {
    try {
      const response = await fetch(settingsUrl(), {
        method: 'POST',
        headers: requestHeaders(),
        body: JSON.stringify(settings),
      });
      if (!response.ok) throw new Error(`HTTP error! status: ${response.status}`);
    } catch (error) {
      throw new Error(`Failed to save settings: ${error}`);
    }
  },
};
