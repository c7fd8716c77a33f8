// The theme rule: the stored choice ("system", "dark" or "light") and the theme it gives, which
// for "system" follows the system's colour-scheme preference.
//
//   effectiveTheme(themeChoice(storage.getItem(THEME_KEY)), prefersLight)   // "dark" | "light"

export const THEME_KEY = 'ulvara-launcher-theme';
export const THEME_CHOICES = Object.freeze(['system', 'dark', 'light']);

/** @typedef {'system' | 'dark' | 'light'} ThemeChoice */

/**
 * @param {unknown} value
 * @returns {ThemeChoice}
 */
export function themeChoice(value) {
  return typeof value === 'string' && THEME_CHOICES.includes(value) ? /** @type {ThemeChoice} */ (value) : 'system';
}

/**
 * @param {ThemeChoice} choice
 * @param {boolean | null} prefersLight null when the page cannot ask the system
 * @returns {'dark' | 'light'}
 */
export function effectiveTheme(choice, prefersLight) {
  if (choice !== 'system') return choice;
  return prefersLight === true ? 'light' : 'dark';
}
