// What the Library view lists and in which order: the owned or installed catalogue games and the
// installed games the catalogue does not list, filtered and sorted by the preferences; and the
// texts of the detail pane. Pure: the DOM side (view.js) only shows what these answer.
//
//   const entries = libraryEntries(catalogueGames, installedBySlug);
//   const shown = sortEntries(filterEntries(entries, prefs, installedBySlug), prefs, sizeOf);

/** @import { CatalogueGame, DownloadEntry, InstalledGame, LibraryPrefs } from '../app/types.js' */

/**
 * One release of a catalogue game, as the service sends it.
 * @typedef {object} CatalogueRelease
 * @property {unknown} [status]
 * @property {unknown} [version]
 * @property {unknown} [created_at]
 * @property {unknown} [release_notes]
 */

/**
 * A library entry: a catalogue record as the service sent it (every field is checked before it
 * is used), or for an installed game that the catalogue does not list a minimal record of slug,
 * title, version and owned.
 * @typedef {CatalogueGame & { slug: string }} LibraryEntry
 */

/**
 * The unfiltered list: owned or installed catalogue games in catalogue order, then the installed
 * games the catalogue does not list, in installed order.
 * @param {readonly CatalogueGame[]} catalogue
 * @param {ReadonlyMap<string, InstalledGame>} installed
 * @returns {LibraryEntry[]}
 */
export function libraryEntries(catalogue, installed) {
  /** @type {LibraryEntry[]} */
  const list = [];
  const listed = new Set();
  for (const game of Array.isArray(catalogue) ? catalogue : []) {
    if (!game || typeof game.slug !== 'string') continue;
    const entry = /** @type {LibraryEntry} */ (game);
    listed.add(entry.slug);
    if (entry.owned === true || installed.has(entry.slug)) list.push(entry);
  }
  for (const [slug, record] of installed) {
    if (listed.has(slug)) continue;
    list.push({ slug, title: record.name || slug, version: record.version, owned: true });
  }
  return list;
}

/** @param {LibraryEntry} entry */
export const titleOf = (entry) => (typeof entry.title === 'string' && entry.title ? entry.title : entry.slug);

/**
 * @param {Record<string, unknown>} map
 * @param {string} slug
 * @returns {unknown}
 */
const valueOf = (map, slug) => (map && Object.hasOwn(map, slug) ? map[slug] : undefined);

/**
 * The entries the preferences let through, in their order.
 * @param {readonly LibraryEntry[]} entries
 * @param {LibraryPrefs} prefs
 * @param {ReadonlyMap<string, unknown>} installed
 */
export function filterEntries(entries, prefs, installed) {
  const search = (prefs.search || '').toLowerCase();
  const filter = prefs.filter || 'all';
  // An empty collection filter counts as "all", as it does for the select and the toggle.
  const collection = prefs.collectionFilter || 'all';
  const favorites = new Set(prefs.favorites);
  const hidden = new Set(prefs.hidden);
  return entries.filter((entry) => {
    const slug = entry.slug;
    const isInstalled = installed.has(slug);
    const isHidden = hidden.has(slug);
    if (filter === 'installed' && !isInstalled) return false;
    if (filter === 'not-installed' && isInstalled) return false;
    if (filter === 'favorites' && !favorites.has(slug)) return false;
    if (filter === 'hidden' ? !isHidden : isHidden) return false;
    if (collection !== 'all' && (valueOf(prefs.collectionsForGames, slug) ?? '') !== collection) return false;
    if (search && !titleOf(entry).toLowerCase().includes(search) && !slug.toLowerCase().includes(search)) return false;
    return true;
  });
}

/**
 * Milliseconds of a date text; the epoch when it is missing or unreadable, so that such
 * entries go last among later-first orders.
 * @param {unknown} text
 */
export function dateValue(text) {
  if (typeof text !== 'string' || !text) return 0;
  const value = Date.parse(text);
  return Number.isFinite(value) ? value : 0;
}

/** @param {unknown} value */
const finiteOrZero = (value) => (typeof value === 'number' && Number.isFinite(value) ? value : 0);

// Made at the first sort, not as the page loads: ICU's collation data costs the page memory.
/** @type {Intl.Collator | undefined} */
let collator;
/** @param {string} a @param {string} b */
const compareTitles = (a, b) => (collator ??= new Intl.Collator()).compare(a, b);

/**
 * A sorted copy (stable: equal entries keep their order).
 * @param {readonly LibraryEntry[]} entries
 * @param {LibraryPrefs} prefs
 * @param {(slug: string) => number} sizeOf the installed size of a game, 0 when none
 */
export function sortEntries(entries, prefs, sizeOf) {
  /** @type {(entry: LibraryEntry) => number} */
  let later;
  switch (prefs.sort) {
    case 'recent': later = (entry) => finiteOrZero(valueOf(prefs.lastPlayed, entry.slug)); break;
    case 'size': later = (entry) => sizeOf(entry.slug); break;
    case 'date-added': later = (entry) => dateValue(entry.created_at); break;
    case 'title-desc': return [...entries].sort((a, b) => compareTitles(titleOf(b), titleOf(a)));
    default: return [...entries].sort((a, b) => compareTitles(titleOf(a), titleOf(b)));
  }
  // Keys taken once, not at every comparison.
  const keyed = entries.map((entry) => ({ entry, key: later(entry) }));
  keyed.sort((a, b) => b.key - a.key);
  return keyed.map(({ entry }) => entry);
}

/** @param {number} count */
export const countText = (count) => String(count).padStart(2, '0');

export const EMPTY_TEXTS = Object.freeze({
  library: 'Your ULVARA Library is empty. Claim a free game or add a game to your account from Discover.',
  libraryDetail: 'Games you own will appear here.',
  filtered: 'No games match these filters.',
  filteredDetail: 'Adjust your search or filters to find a game.',
});

/**
 * The selected slug after a render: kept while it is listed, else the first listed entry's.
 * @param {string | null} selected
 * @param {readonly LibraryEntry[]} shown
 */
export function selectedSlugAmong(selected, shown) {
  if (selected !== null && shown.some((entry) => entry.slug === selected)) return selected;
  return shown[0]?.slug ?? null;
}

/** @param {unknown} value */
const nonEmptyText = (value) => (typeof value === 'string' && value ? value : '');

/**
 * The banner's image address: custom artwork first, then the record's own images; "" for none.
 * @param {LibraryEntry} entry
 * @param {LibraryPrefs} prefs
 */
export function bannerAddress(entry, prefs) {
  const screenshots = Array.isArray(entry.screenshots) ? entry.screenshots : [];
  const candidates = [valueOf(prefs.artwork, entry.slug), entry.banner_url, entry.header_image, entry.hero_image, entry.cover_url, screenshots[0]];
  for (const candidate of candidates) if (nonEmptyText(candidate)) return /** @type {string} */ (candidate);
  return '';
}

/**
 * The status line of the detail heading.
 * @param {InstalledGame | undefined} installed
 * @param {boolean} updateAvailable
 */
export function statusText(installed, updateAvailable) {
  if (!installed) return 'OWNED · NOT INSTALLED';
  return `INSTALLED · VERSION ${installed.version || 'UNKNOWN'}${updateAvailable ? ' · UPDATE AVAILABLE' : ''}`;
}

/**
 * @param {LibraryEntry} entry
 * @param {boolean} isInstalled
 */
export function descriptionText(entry, isInstalled) {
  return nonEmptyText(entry.description) || nonEmptyText(entry.short_description) ||
    (isInstalled ? 'Installed and ready to launch on this device.' : 'This game belongs to your ULVARA account and can be installed on this device.');
}

/**
 * The detail pane's action: "Update", "Play" or "Download".
 * @param {boolean} isInstalled
 * @param {boolean} updateAvailable
 * @returns {'Update' | 'Play' | 'Download'}
 */
export function actionOf(isInstalled, updateAvailable) {
  if (isInstalled) return updateAvailable ? 'Update' : 'Play';
  return 'Download';
}

// A download on its way, as the pane tells it: the words of the status line (of a new game, of
// an update), the button's caption, and whether the caption is what a click does. A click on
// Resume goes to the queue as Download or Update does, which resumes the paused download; the
// other states take no click, as a click would change nothing.
const ON_THE_WAY = Object.freeze({
  Queued: { words: ['QUEUED', 'UPDATE QUEUED'], caption: 'Queued', takesClick: false, share: true },
  Downloading: { words: ['DOWNLOADING', 'DOWNLOADING UPDATE'], caption: 'Downloading…', takesClick: false, share: true },
  Paused: { words: ['PAUSED', 'UPDATE PAUSED'], caption: 'Resume', takesClick: true, share: true },
  Cancelling: { words: ['CANCELLING', 'CANCELLING UPDATE'], caption: 'Cancelling…', takesClick: false, share: false },
});

/**
 * The detail heading's status line and action button, with the game's latest download: while it
 * is on its way (queued, downloading, paused, cancelling) the line tells it, with the share
 * received when the size is known, in place of "NOT INSTALLED" or "UPDATE AVAILABLE", and the
 * button says what a click does or takes none. A Play is never changed by a download.
 * @param {InstalledGame | undefined} installed
 * @param {boolean} updateAvailable
 * @param {DownloadEntry | undefined} latest the game's newest download entry
 * @returns {{ status: string, caption: string, disabled: boolean }}
 */
export function detailAction(installed, updateAvailable, latest) {
  const action = actionOf(Boolean(installed), updateAvailable);
  const resting = { status: statusText(installed, updateAvailable), caption: action, disabled: false };
  if (action === 'Play' || !latest || !Object.hasOwn(ON_THE_WAY, latest.status)) return resting;
  const state = ON_THE_WAY[/** @type {keyof typeof ON_THE_WAY} */ (latest.status)];
  const total = Number(latest.total) || 0;
  const share = state.share && total > 0 ? ` · ${Math.floor(Math.min(100, Math.max(0, ((Number(latest.downloaded) || 0) / total) * 100)))}%` : '';
  const words = installed ? `INSTALLED · VERSION ${installed.version || 'UNKNOWN'} · ${state.words[1]}` : `OWNED · ${state.words[0]}`;
  // Resume asked while the run has not ended yet: the run starts again when it ends.
  const resuming = latest.status === 'Paused' && latest._resumeAfterPause === true;
  return {
    status: `${words}${share}`,
    caption: resuming ? 'Resuming…' : state.caption,
    disabled: resuming || !state.takesClick,
  };
}

/**
 * "LAST PLAYED · " and the local date and time, or "NOT PLAYED YET"; a stored value that is not
 * a time counts as never played.
 * @param {unknown} time
 * @param {(ms: number) => string} [formatTime]
 */
export function lastPlayedText(time, formatTime = (ms) => new Date(ms).toLocaleString()) {
  if (typeof time !== 'number' || !Number.isFinite(time) || Number.isNaN(new Date(time).getTime())) return 'NOT PLAYED YET';
  return `LAST PLAYED · ${formatTime(time)}`;
}

/**
 * The published releases of an entry, later first (a release without a date last).
 * @param {LibraryEntry} entry
 * @returns {CatalogueRelease[]}
 */
export function publishedReleases(entry) {
  if (!Array.isArray(entry.releases)) return [];
  const published = entry.releases.filter((release) => release && typeof release === 'object' && release.status === 'published');
  return published
    .map((release) => ({ release, key: dateValue(release.created_at) }))
    .sort((a, b) => b.key - a.key)
    .map(({ release }) => release);
}

/** @param {CatalogueRelease} release */
export function releaseCard(release) {
  const version = typeof release.version === 'string' || typeof release.version === 'number' ? String(release.version) : '';
  return {
    meta: `PATCH NOTES · VERSION ${version}`,
    date: typeof release.created_at === 'string' && release.created_at ? release.created_at : '',
    notes: nonEmptyText(release.release_notes) || 'A new game version is available.',
  };
}

export const NO_UPDATES_TEXT = 'No updates or announcements have been published for this game yet.';
