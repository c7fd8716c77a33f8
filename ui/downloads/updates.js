// Stand-in until the game updates land: the catalogue load runs one tick of them, and the
// library menu's skip button uses the skipped-version store.

const SKIPPED_KEY = 'ulvara-skipped-game-updates';

/** One tick of the automatic game updates. */
export function runScheduledUpdateCheck() {}

/** @returns {Record<string, unknown>} */
function readSkippedUpdates() {
  try {
    const map = JSON.parse(localStorage.getItem(SKIPPED_KEY) ?? '{}');
    return map && typeof map === 'object' && !Array.isArray(map) ? Object.assign(Object.create(null), map) : Object.create(null);
  } catch {
    return Object.create(null);
  }
}

/** @param {Record<string, unknown>} map */
function writeSkippedUpdates(map) {
  try {
    localStorage.setItem(SKIPPED_KEY, JSON.stringify(map));
  } catch {
    // A skip that cannot be stored is not recorded.
  }
}

/**
 * @param {string} slug
 * @param {string} version
 */
export function isUpdateSkipped(slug, version) {
  return Boolean(slug) && Boolean(version) && readSkippedUpdates()[slug] === version;
}

/**
 * @param {string} slug
 * @param {string} version
 */
export function skipUpdateVersion(slug, version) {
  writeSkippedUpdates({ ...readSkippedUpdates(), [slug]: version });
}

/** @param {string} slug */
export function resumeGameUpdates(slug) {
  const map = readSkippedUpdates();
  delete map[slug];
  writeSkippedUpdates(map);
}
