// The three self-hosted font families, from npm font packages instead of a
// web-font service: the chosen weights, Latin subsets, WOFF2 only.

export const FONT_FAMILIES = Object.freeze([
  { family: 'DM Mono', package: '@fontsource/dm-mono', weights: [400, 500] },
  { family: 'DM Sans', package: '@fontsource/dm-sans', weights: [400, 500, 600, 700] },
  { family: 'Space Grotesk', package: '@fontsource/space-grotesk', weights: [400, 500, 600, 700] },
]);

export const FONT_SUBSETS = Object.freeze(['latin-ext', 'latin']);

// From a fontsource weight style sheet ("400.css": one commented @font-face per subset, each
// with its unicode-range), the rules of the chosen subsets with their WOFF2 source alone.
/**
 * @param {string} css
 * @param {number} weight
 * @param {readonly string[]} [subsets]
 * @returns {string}
 */
export function selectFontFaces(css, weight, subsets = FONT_SUBSETS) {
  const blocks = [...css.matchAll(/\/\*\s*([\w-]+)\s*\*\/\s*(@font-face\s*\{[^}]*\})/g)];
  const kept = blocks
    .filter(([, name]) => subsets.some((subset) => name.endsWith(`-${subset}-${weight}-normal`)))
    .map(([, , rule]) => rule.replace(/,\s*url\([^)]*\.woff\)\s*format\(['"]woff['"]\)/g, ''));
  if (kept.length !== subsets.length) throw new Error(`Expected ${subsets.length} font faces for weight ${weight}, found ${kept.length}`);
  return kept.join('\n');
}
