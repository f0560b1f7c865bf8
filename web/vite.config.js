import { readFileSync } from 'node:fs';
import { fileURLToPath } from 'node:url';
import { defineConfig } from 'vite';
import react from '@vitejs/plugin-react';

// The default install path is a platform constant of the native side; the page's built-in
// settings and its example path are read from the same header, so the two cannot drift apart.
function nativeDefaultInstallPath() {
  const header = readFileSync(
    fileURLToPath(new URL('../src/platform/default_install_path.hpp', import.meta.url)),
    'utf8',
  );
  const [windows, other] = [...header.matchAll(/kDefaultInstallPath\[\]\s*=\s*"([^"]*)"/g)].map(
    (match) => match[1],
  );
  const path = process.platform === 'win32' ? windows : other;
  if (!path) throw new Error('no default install path found in default_install_path.hpp');
  return path;
}

// Deployment settings are fixed into the bundle at build time; the native side
// reads the same variables for its own copies of these values.
const settings = {
  apiOrigin: process.env.LAUNCHER_API_ORIGIN || 'https://api.tallgrove.example.com',
  defaultInstallPath: nativeDefaultInstallPath(),
  newsSiteUrl: process.env.LAUNCHER_NEWS_SITE_URL || 'https://www.tallgrove.example.com',
};

export default defineConfig({
  plugins: [react()],
  define: {
    __LAUNCHER_API_ORIGIN__: JSON.stringify(settings.apiOrigin.replace(/\/+$/, '')),
    __LAUNCHER_DEFAULT_INSTALL_PATH__: JSON.stringify(settings.defaultInstallPath),
    __LAUNCHER_NEWS_SITE_URL__: JSON.stringify(settings.newsSiteUrl),
  },
  build: {
    outDir: '../dist',
    emptyOutDir: true,
    assetsDir: 'assets',
    // Every font and picture must be its own file in the embedded table, never a data URL.
    assetsInlineLimit: 0,
    modulePreload: { polyfill: false },
    rollupOptions: {
      output: {
        entryFileNames: 'assets/[name]-[hash].js',
        assetFileNames: 'assets/[name]-[hash][extname]',
      },
    },
  },
  test: {
    environment: 'node',
    include: ['tests/**/*.test.{js,jsx}'],
    setupFiles: ['tests/setup.js'],
  },
});
