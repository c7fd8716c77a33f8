import test from 'node:test';
import assert from 'node:assert/strict';
import { readFileSync } from 'node:fs';
import { createRequire } from 'node:module';
import { dirname, join } from 'node:path';
import { FONT_FAMILIES, selectFontFaces } from './fonts.js';

const require = createRequire(import.meta.url);

test('each family and weight gives its Latin faces, WOFF2 only, with unicode ranges', () => {
  for (const font of FONT_FAMILIES) {
    const dir = dirname(require.resolve(`${font.package}/package.json`));
    for (const weight of font.weights) {
      const css = selectFontFaces(readFileSync(join(dir, `${weight}.css`), 'utf8'), weight);
      const faces = css.match(/@font-face/g);
      assert.equal(faces.length, 2, `${font.family} ${weight}`);
      assert.doesNotMatch(css, /\.woff\)/);
      assert.equal(css.match(/unicode-range/g).length, 2);
      assert.match(css, new RegExp(`font-family: '${font.family}'`));
      assert.match(css, /font-display: swap/);
    }
  }
});

test('a missing subset is an error', () => {
  assert.throws(() => selectFontFaces('/* x-latin-400-normal */ @font-face { src: url(a.woff2) }', 400), /Expected 2 font faces/);
});
