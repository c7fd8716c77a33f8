import test from 'node:test';
import assert from 'node:assert/strict';
import { themeChoice, effectiveTheme } from './theme-choice.js';

test('stored choices clean to system, dark or light; system follows the preference, dark when unknown', () => {
  const cases = [
    // stored, prefers light, choice, theme
    ['dark', true, 'dark', 'dark'],
    ['light', false, 'light', 'light'],
    ['system', true, 'system', 'light'],
    ['system', false, 'system', 'dark'],
    ['system', null, 'system', 'dark'],
    [null, true, 'system', 'light'],
    ['blue', false, 'system', 'dark'],
    ['', true, 'system', 'light'],
    ['Dark', false, 'system', 'dark'],
    ['"dark"', true, 'system', 'light'],
  ];
  for (const [stored, prefersLight, choice, theme] of cases) {
    assert.equal(themeChoice(stored), choice, String(stored));
    assert.equal(effectiveTheme(themeChoice(stored), prefersLight), theme, `${stored} ${prefersLight}`);
  }
});
