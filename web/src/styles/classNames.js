// Class lists shared by several screens, kept in one place so they cannot drift apart.
export const labelClassName =
  'block text-xs font-display font-semibold uppercase tracking-[0.14em] text-varn-gold-light mb-2';
export const inputClassName =
  'w-full px-4 py-3 bg-varn-bg/80 border border-varn-olive-dark rounded text-varn-text placeholder-varn-text/40 focus:outline-none focus:border-varn-gold transition-colors';
export const compactInputClassName =
  'w-full rounded bg-varn-bg/80 border border-varn-olive-dark px-3 py-2 text-sm text-varn-text placeholder-varn-text/40 focus:outline-none focus:border-varn-gold transition-colors';
export const captionClassName = 'text-[10px] uppercase tracking-[0.2em] text-varn-text/50';
export const cardClassName = 'bg-varn-paper border border-varn-gold/15 rounded shadow-lg';
export const cardTitleClassName =
  'font-display text-sm font-semibold uppercase tracking-[0.2em] text-varn-gold mb-4';
export const sectionTitleClassName =
  'font-display text-lg font-semibold uppercase tracking-[0.12em] text-varn-text mb-2';
export const loginHeadingClassName =
  'font-display text-xl font-semibold uppercase tracking-[0.12em] text-varn-text mb-6';

export const primaryButtonBase =
  'w-full py-3 px-4 rounded font-display font-semibold uppercase tracking-[0.18em] transition-all';
export const primaryButtonEnabled =
  'bg-varn-gold text-varn-bg hover:bg-varn-gold-light shadow-lg shadow-varn-gold/10';
export const primaryButtonDisabled = 'bg-varn-olive-darker text-varn-text/50 cursor-not-allowed';

export const mainButtonBase =
  'w-full py-4 px-6 rounded font-display font-bold text-xl uppercase tracking-[0.18em] transition-all';
export const mainButtonEnabled =
  'bg-varn-gold text-varn-bg hover:bg-varn-gold-light shadow-lg shadow-varn-gold/15';
export const mainButtonDisabled = 'bg-varn-olive-darker text-varn-text/40 cursor-not-allowed';

export const bannerButtonClassName =
  'px-4 py-1.5 rounded bg-varn-gold text-varn-bg hover:bg-varn-gold-light font-display text-xs font-semibold uppercase tracking-[0.14em] transition-colors disabled:opacity-50';

export const logoutButtonClassName =
  'px-4 py-2 border border-varn-olive-light/40 text-varn-text/80 hover:border-varn-error hover:text-varn-error rounded font-display text-xs font-semibold uppercase tracking-[0.14em] transition-colors';
export const exitButtonClassName =
  'px-4 py-2 border border-varn-olive-light/40 text-varn-text/80 hover:border-varn-gold hover:text-varn-gold rounded font-display text-xs font-semibold uppercase tracking-[0.14em] transition-colors';
const errorOutlineButton =
  'border border-varn-error/60 text-varn-error hover:bg-varn-error hover:text-varn-text rounded font-display text-xs font-semibold uppercase tracking-[0.14em] transition-colors';
export const cancelButtonClassName = `mt-3 px-4 py-2 ${errorOutlineButton}`;
export const dismissButtonClassName = `shrink-0 px-3 py-1 ${errorOutlineButton}`;

export const toggleButtonBase =
  'px-4 py-2 rounded font-display text-xs font-semibold uppercase tracking-[0.14em] transition-colors';
export const toggleButtonActive = 'bg-varn-gold text-varn-bg';
export const toggleButtonInactive =
  'bg-varn-elevated text-varn-text/70 border border-varn-olive-dark hover:border-varn-gold/50 hover:text-varn-text';

export const secondaryButtonClassName =
  'w-full rounded bg-varn-elevated border border-varn-gold/40 hover:bg-varn-gold hover:text-varn-bg px-4 py-2 font-display text-xs font-semibold uppercase tracking-[0.14em] text-varn-gold-light transition-colors';
export const verifyButtonClassName =
  'w-full rounded bg-varn-elevated border border-varn-olive-light/40 hover:border-varn-gold/50 hover:text-varn-text px-4 py-2 font-display text-xs font-semibold uppercase tracking-[0.14em] text-varn-text/70 transition-colors disabled:opacity-40 disabled:cursor-not-allowed';

// Native texts may hold a URL or a path without a single blank: they break anywhere rather than
// run past the box.
export const errorBoxClassName =
  'bg-varn-error/15 border border-varn-error text-varn-text px-4 py-3 rounded [overflow-wrap:anywhere]';
export const noticeBoxClassName =
  'bg-varn-gold/10 border border-varn-gold/40 text-varn-gold-lighter px-4 py-3 rounded [overflow-wrap:anywhere]';

export const brandLabelClassName =
  'font-display text-xs font-semibold uppercase tracking-[0.32em] text-varn-gold mb-3';
export const loginHeadingBrandClassName =
  'font-display text-4xl font-bold uppercase tracking-wide text-varn-text leading-tight';
export const heroHeadingClassName =
  'font-display text-5xl font-bold uppercase tracking-wide text-varn-text leading-none mb-3';
export const loginBandClassName =
  'mt-3 mx-auto max-w-xs border-y border-varn-gold/40 py-1.5 bg-varn-olive-darker/60';
export const heroBandClassName = 'border-y border-varn-gold/40 py-1 px-8 bg-varn-olive-darker/70';
export const bandTextClassName =
  'font-display text-sm font-semibold uppercase tracking-[0.42em] text-varn-gold-light';

export const progressTrackClassName =
  'w-full bg-varn-olive-darker rounded h-3 overflow-hidden border border-varn-olive-dark';
export const progressFillClassName =
  'bg-gradient-to-r from-varn-gold-dark to-varn-gold h-full transition-[width] duration-200 ease-linear';

export const statusDotBase = 'w-3 h-3 rounded-full';

// The bar stands above the screen's scrolling area, not over it, so the header's controls stay
// reachable while an update is offered.
export const bannerClassName = 'shrink-0 bg-varn-elevated border-b border-varn-gold/40 px-6 py-2.5';
export const bannerRowClassName = 'flex items-center justify-center gap-4';
export const bannerTextClassName =
  'font-display text-xs font-semibold uppercase tracking-[0.18em] text-varn-gold-light';

export const loginCardClassName = 'bg-varn-paper/95 border border-varn-gold/20 rounded shadow-2xl';
export const loginCardLineClassName = 'h-1 bg-gradient-to-r from-transparent via-varn-gold to-transparent';
export const headerClassName = 'bg-varn-paper border-b border-varn-gold/20';
