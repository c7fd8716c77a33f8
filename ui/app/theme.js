// The theme: applied from storage as soon as the script runs, chosen in Settings, and following
// the system's colour scheme while the choice is "system".

import { THEME_KEY, themeChoice, effectiveTheme } from './theme-choice.js';

const LIGHT_QUERY = '(prefers-color-scheme: light)';

function systemPrefersLight() {
  try {
    return window.matchMedia(LIGHT_QUERY).matches;
  } catch {
    return null;
  }
}

function storedChoice() {
  try {
    return themeChoice(window.localStorage.getItem(THEME_KEY));
  } catch {
    return 'system';
  }
}

/** @param {unknown} value "system", "dark" or "light"; anything else counts as "system" */
export function applyTheme(value) {
  const choice = themeChoice(value);
  document.documentElement.dataset.theme = effectiveTheme(choice, systemPrefersLight());
  const select = /** @type {HTMLSelectElement | null} */ (document.getElementById('theme-select'));
  if (select && select.value !== choice) select.value = choice;
  try {
    window.localStorage.setItem(THEME_KEY, choice);
  } catch {
    // The theme still holds for this run.
  }
}

// Load order step 5.
export function initTheme() {
  applyTheme(storedChoice());
  const select = /** @type {HTMLSelectElement | null} */ (document.getElementById('theme-select'));
  select?.addEventListener('change', () => applyTheme(select.value));
  try {
    window.matchMedia(LIGHT_QUERY).addEventListener('change', () => {
      if (storedChoice() === 'system') applyTheme('system');
    });
  } catch {
    // Without media queries the page stays dark.
  }
}
