// Library information (sizes, free space, version folders) walks a game's folders, so it is asked
// for when the game's menu is opened and kept until something changes that game: a folder
// operation (which forgets it), or another installed record (an install, a version switch).
//
//   const cache = createLibraryInfoCache(invoke);
//   cache.known(record);            // the kept answer, or undefined
//   cache.knownSize(record);        // its size in bytes, or undefined
//   await cache.request(record);    // asks once; a failure is not kept
//   cache.forget('star-run');       // after a folder operation

/** @import { GameLibraryInfo, InstalledGame, Invoke } from '../app/types.js' */

/**
 * What the kept answer was asked for: the installed record as it was then.
 * @param {InstalledGame} record
 */
const identityOf = (record) => JSON.stringify([record.version, record.installDir, record.executablePath]);

/**
 * @typedef {object} KeptInfo
 * @property {string} identity
 * @property {Promise<GameLibraryInfo>} answer
 * @property {GameLibraryInfo} [value] once the answer arrived
 */

/** @param {Invoke} invoke */
export function createLibraryInfoCache(invoke) {
  /** @type {Map<string, KeptInfo>} */
  const kept = new Map();

  /** @param {InstalledGame} record */
  function current(record) {
    const entry = kept.get(record.slug);
    return entry && entry.identity === identityOf(record) ? entry : undefined;
  }

  return {
    /** @param {InstalledGame} record */
    known: (record) => current(record)?.value,

    // For the size order: only an answer already kept, never a new request.
    /**
     * @param {InstalledGame} record
     * @returns {number | undefined}
     */
    knownSize(record) {
      const size = current(record)?.value?.sizeBytes;
      return typeof size === 'number' && Number.isFinite(size) && size >= 0 ? size : undefined;
    },

    // One request per game at a time; menus that open meanwhile share it.
    /**
     * @param {InstalledGame} record
     * @returns {Promise<GameLibraryInfo>}
     */
    request(record) {
      const existing = current(record);
      if (existing) return existing.answer;
      /** @type {KeptInfo} */
      const entry = {
        identity: identityOf(record),
        answer: invoke('get_game_library_info', { slug: record.slug }).then(
          (value) => {
            const info = /** @type {GameLibraryInfo} */ (value);
            entry.value = info;
            return info;
          },
          (error) => {
            if (kept.get(record.slug) === entry) kept.delete(record.slug);
            throw error;
          },
        ),
      };
      kept.set(record.slug, entry);
      return entry.answer;
    },

    // An answer still on its way for a forgotten game is not kept either: it belongs to the
    // entry that was dropped here.
    /** @param {string} slug */
    forget(slug) {
      kept.delete(slug);
    },

    forgetAll() {
      kept.clear();
    },
  };
}

/** @typedef {ReturnType<typeof createLibraryInfoCache>} LibraryInfoCache */
