// Size texts of the downloads (the downloads area's module; only the size text is needed here).

const UNITS = ['B', 'KB', 'MB', 'GB'];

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
  const scale = unit === 0 ? 1 : 10;
  const rounded = Math.floor(value * scale + 0.5) / scale;
  return unit === 0 ? `${rounded} B` : `${rounded.toFixed(1)} ${UNITS[unit]}`;
}
