import { invoke } from '../framework/index.js';

export const AuthApi = {
  login: (username, password) => invoke('login', { username, password }),
  register: (username, email, password) => invoke('register', { username, email, password }),
  logout: () => invoke('logout'),
};
