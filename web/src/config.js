// Fixed at build time from the deployment's settings (see vite.config.js).
export const SERVER_ORIGIN = __LAUNCHER_API_ORIGIN__;
export const DEFAULT_INSTALL_PATH = __LAUNCHER_DEFAULT_INSTALL_PATH__;
export const NEWS_SITE_URL = __LAUNCHER_NEWS_SITE_URL__;
