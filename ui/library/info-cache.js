// Library information (sizes, free space, version folders) walks a game's folders and reads the
// disk, which other programs change at any time: it is asked for each time a game's menu opens.
// Menus that open while an answer is on its way share it. Between openings only the game's size
// is kept, for the size order, while the installed record stays the same and no folder operation
// forgot it.
//
//   const cache = createLibraryInfoCache(invoke);
//   await cache.request(record);    // a fresh answer (or the one on its way)
//   cache.knownSize(record);        // the last answer's size in bytes, or undefined
//   cache.forget('star-run');       // after a folder operation

/** @import { GameLibraryInfo, InstalledGame, Invoke } from '../app/types.js' */

/**
 * What an answer was asked for: the installed record as it was then.
 * @param {InstalledGame} record
 */
const identityOf = (record) => JSON.stringify([record.version, record.installDir, record.executablePath]);

/**
 * @typedef {object} KeptInfo
 * @property {string} identity
 * @property {Promise<GameLibraryInfo> | null} asking the request on its way, if one is
 * @property {number} [sizeBytes] from the last answer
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
    // For the size order: only what an answer gave, never a new request.
    /**
     * @param {InstalledGame} record
     * @returns {number | undefined}
     */
    knownSize: (record) => current(record)?.sizeBytes,

    /**
     * @param {InstalledGame} record
     * @returns {Promise<GameLibraryInfo>}
     */
    request(record) {
      const existing = current(record);
      if (existing?.asking) return existing.asking;
      /** @type {KeptInfo} */
      const entry = existing ?? { identity: identityOf(record), asking: null };
      kept.set(record.slug, entry);
      const asking = invoke('get_game_library_info', { slug: record.slug }).then(
        (value) => {
          const info = /** @type {GameLibraryInfo} */ (value);
          const size = info?.sizeBytes;
          if (entry.asking === asking) {
            entry.asking = null;
            if (typeof size === 'number' && Number.isFinite(size) && size >= 0) entry.sizeBytes = size;
            else delete entry.sizeBytes;
          }
          return info;
        },
        (error) => {
          if (entry.asking === asking) entry.asking = null;
          throw error;
        },
      );
      entry.asking = asking;
      return asking;
    },

    // An answer still on its way for a forgotten game is not kept either: it belongs to the
    // entry that was dropped here.
    /** @param {string} slug */
    forget(slug) {
      const entry = kept.get(slug);
      if (entry) entry.asking = null;
      kept.delete(slug);
    },

    forgetAll() {
      for (const entry of kept.values()) entry.asking = null;
      kept.clear();
    },
  };
}

/** @typedef {ReturnType<typeof createLibraryInfoCache>} LibraryInfoCache */
