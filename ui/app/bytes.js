// Byte counts as the user reads them, in binary units up to GB.
//
//   formatBytes(1536)                    // "1.5 KB"

const UNITS = ['B', 'KB', 'MB', 'GB'];

/** @param {number} value */
const roundHalfUp = (value, decimals = 0) => {
  const scale = 10 ** decimals;
  return Math.floor(value * scale + 0.5) / scale;
};

/**
 * @param {unknown} n a byte count
 * @returns {string}
 */
export function formatBytes(n) {
  if (typeof n !== 'number' || !Number.isFinite(n) || n <= 0) return '0 B';
  let value = n;
  let unit = 0;
  while (value >= 1024 && unit < UNITS.length - 1) {
    value /= 1024;
    unit += 1;
  }
  return unit === 0 ? `${roundHalfUp(value)} B` : `${roundHalfUp(value, 1).toFixed(1)} ${UNITS[unit]}`;
}
