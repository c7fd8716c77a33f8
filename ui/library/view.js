// The Library view's DOM side: `renderLibrary` draws the list heading, the rows and the detail
// pane from the catalogue, the installed games, the game-update choices and the preferences; the
// sidebar's controls edit the preferences. A row whose texts did not change stays in place, with
// its menu. What is listed, in which order and with which texts is decided in list.js and prefs.js.
//
//   wireLibraryControls();   // once at load
//   followLibrary();         // once at load: redrawn after anything it reads has changed

import { feed } from '../app/feed.js';
import { catalogueGames } from '../store/catalogue-state.js';
import { installedBySlug, playIsSettling } from '../store/installed.js';
import { hasNewerVersion } from '../store/versions.js';
import { enqueueDownload, downloadEntries } from '../downloads/queue.js';
import { lastDownloadFailure } from '../downloads/failures.js';
import { launchInstalledGame } from '../downloads/view.js';
import { askText, tellUser } from '../app/modal.js';
import { emptyNote, element, placeChildrenOverFrames, setText } from '../app/dom.js';
import { keepInWindow } from '../app/popover.js';
import {
  libraryPrefs, saveLibraryPrefs, setLibraryPref, toggleLibraryList, isFavoriteGame, isHiddenGame,
  collectionNamesOf, collectionOfGame, installedSizeOf, withCollection, withArtwork, hasActiveFilters,
  resetLibraryFilters, forgetLibrarySearch, collectionCutText,
} from './prefs.js';
import {
  libraryEntries, filterEntries, sortEntries, countText, EMPTY_TEXTS, selectedSlugAmong, titleOf,
  bannerAddress, descriptionText, actionOf, detailAction, lastPlayedText, publishedReleases, releaseCard,
  NO_UPDATES_TEXT,
} from './list.js';
import { prepareLibraryGameMenu, closeLibraryGameMenu, libraryInfo } from './menu.js';

/** @import { LibraryEntry } from './list.js' */

/** @type {string | null} */
let selectedLibrarySlug = null;

// Draws the view now; once the view follows the feed, a frame's pending redraw is dropped.
let drawLibrary = () => renderLibrary();

export function followLibrary() {
  drawLibrary = feed.follow(['catalogue', 'installed', 'library-prefs', 'game-updates'], renderLibrary);
  feed.follow(['downloads'], tellActionState);
}

/** Draws the view now (when it is shown), and not again at the frame for the same changes. */
export const drawLibraryNow = () => drawLibrary();

// The controls are part of the page itself.
const byId = (/** @type {string} */ id) => /** @type {HTMLElement} */ (document.getElementById(id));
const input = (/** @type {string} */ id) => /** @type {HTMLInputElement} */ (byId(id));
const select = (/** @type {string} */ id) => /** @type {HTMLSelectElement} */ (byId(id));

/**
 * @param {string} text
 * @param {string} [className]
 */
function button(text, className = '') {
  const node = element('button', className, text);
  node.type = 'button';
  return node;
}

/**
 * Options of value and text = the name, after a first fixed option.
 * @param {HTMLSelectElement} target
 * @param {[string, string]} first
 */
function fillCollectionOptions(target, first) {
  const options = [new Option(first[1], first[0])];
  for (const name of collectionNamesOf()) options.push(new Option(String(name), String(name)));
  target.replaceChildren(...options);
}

// Writes the preferences into the controls; the search box only when it differs, so typing is
// not disturbed.
export function syncLibraryControls() {
  const search = input('library-search');
  if (search.value !== libraryPrefs.search) search.value = libraryPrefs.search;
  byId('library-search-clear').hidden = !libraryPrefs.search;
  select('library-filter').value = libraryPrefs.filter || 'all';
  select('library-sort').value = libraryPrefs.sort || 'title';
  const collections = select('library-collection-filter');
  fillCollectionOptions(collections, ['all', 'All collections']);
  const chosen = libraryPrefs.collectionFilter || 'all';
  collections.value = collectionNamesOf().includes(chosen) ? chosen : 'all';
  const isList = libraryPrefs.view === 'list';
  byId('library-grid-view').setAttribute('aria-pressed', String(!isList));
  byId('library-list-view').setAttribute('aria-pressed', String(isList));
  byId('library-filter-toggle').classList.toggle('has-active-filters', hasActiveFilters(libraryPrefs));
}

// Set by a keystroke in the search: the redraw it asks for places a long list over frames.
let typed = false;

export function renderLibrary() {
  const list = document.getElementById('library-game-list');
  const detail = document.getElementById('library-game-detail');
  if (!list || !detail) return;
  const entries = libraryEntries(catalogueGames, installedBySlug);
  syncLibraryControls();
  const sizeOf = (/** @type {string} */ slug) => installedSizeOf(slug, libraryInfo.knownSize);
  const shown = sortEntries(filterEntries(entries, libraryPrefs, installedBySlug), libraryPrefs, sizeOf);

  list.classList.toggle('library-game-list-mode', libraryPrefs.view === 'list');
  const heading = element('div', 'library-list-heading');
  heading.append(element('span', 'index', 'YOUR GAMES'), element('small', '', countText(shown.length)));
  if (entries.length === 0 || shown.length === 0) {
    const [note, detailNote] = entries.length === 0
      ? [EMPTY_TEXTS.library, EMPTY_TEXTS.libraryDetail]
      : [EMPTY_TEXTS.filtered, EMPTY_TEXTS.filteredDetail];
    list.replaceChildren(heading, emptyNote(note));
    detail.replaceChildren(emptyNote(detailNote));
    shownPane = '';
    shownPaneSlug = null;
    shownAction = null;
    return;
  }

  selectedLibrarySlug = selectedSlugAmong(selectedLibrarySlug, shown);
  placeChildrenOverFrames(list, [heading, ...shown.map(keptRow)], typed ? ROWS_PER_FRAME : Infinity);
  typed = false;
  const selected = /** @type {LibraryEntry} */ (shown.find((entry) => entry.slug === selectedLibrarySlug));
  // The pane stays while what it shows is the same: a keystroke in the search leaves it alone.
  const slug = selected.slug;
  const paneKey = JSON.stringify([
    selected, installedBySlug.get(slug) ?? null, hasNewerVersion(selected), isFavoriteGame(slug), isHiddenGame(slug), collectionOfGame(slug) ?? null,
    collectionNamesOf(), libraryPrefs.artwork[slug] ?? null, libraryPrefs.lastPlayed[slug] ?? null, playIsSettling(slug),
  ]);
  if (shownPane === paneKey && detail.firstElementChild) return;
  shownPane = paneKey;
  detail.replaceChildren(...detailPane(selected));
  // Another game's pane opens at its top; the same game's keeps where its reader was.
  if (shownPaneSlug !== slug) detail.scrollTop = 0;
  shownPaneSlug = slug;
}

// The chosen game's heading and button come into the window. The pane stays in sight beside a
// long list that scrolls, but while the list's top is in the window the pane starts as low as
// the list does, and a small window may show its heading only in part.
function revealChosenGame() {
  document.querySelector('#library-game-detail .library-game-heading')?.scrollIntoView({ block: 'nearest' });
}

// More rows than a tall window shows in two columns: after a keystroke the rest come in over the
// following frames, so the frame after one that brings back the whole library stays short.
const ROWS_PER_FRAME = 40;

// What the detail pane shows now, as its key, and whose pane it is.
let shownPane = '';
/** @type {string | null} */
let shownPaneSlug = null;

/** @typedef {{ entry: LibraryEntry, installed: import('../app/types.js').InstalledGame | undefined }} RowData */

/** @type {Map<string, { key: string, row: HTMLElement, data: RowData }>} */
const keptRows = new Map();

// The row of a game as it reads now: the one shown already while its texts are the same.
/** @param {LibraryEntry} entry */
function keptRow(entry) {
  const installed = installedBySlug.get(entry.slug);
  const key = JSON.stringify([
    titleOf(entry), isFavoriteGame(entry.slug), entry.slug === selectedLibrarySlug,
    installed ? [installed.name, installed.version, installed.installDir, installed.executablePath] : null,
  ]);
  const kept = keptRows.get(entry.slug);
  if (kept && kept.key === key) {
    kept.data.entry = entry;
    kept.data.installed = installed;
    return kept.row;
  }
  const data = { entry, installed };
  const row = libraryRow(data);
  keptRows.set(entry.slug, { key, row, data });
  return row;
}

/** @param {RowData} data what the row shows; its menu reads it when it opens */
function libraryRow(data) {
  const { entry, installed } = data;
  const slug = entry.slug;
  const title = titleOf(entry);
  const favorite = isFavoriteGame(slug);
  const row = element('div', 'library-game-row');

  // The star is the button beside it, shown once: the entry holds the title alone.
  const pick = button(`${title}${installed ? '' : ' · Not installed'}`, 'library-game-entry');
  pick.classList.toggle('active', slug === selectedLibrarySlug);
  pick.title = title;
  pick.addEventListener('click', () => {
    selectedLibrarySlug = slug;
    drawLibrary();
    revealChosenGame();
  });

  const star = button(favorite ? '★' : '☆', 'library-quick-favorite');
  star.title = 'Toggle favorite';
  star.setAttribute('aria-label', `Favorite ${title}`);
  star.setAttribute('aria-pressed', String(favorite));
  star.addEventListener('click', () => {
    toggleLibraryList('favorites', slug);
    drawLibrary();
  });
  row.append(pick, star);

  if (installed) {
    const menu = element('details', 'library-game-menu');
    const summary = element('summary', '', '⋯');
    summary.setAttribute('aria-label', `Manage ${title}`);
    summary.title = 'Game options';
    const content = element('div', 'library-game-menu-content');
    menu.append(summary, content);
    prepareLibraryGameMenu(() => (data.installed ? { installed: data.installed, entry: data.entry } : null), content, menu);
    row.append(menu);
  }
  return row;
}

/**
 * The detail pane's children for the selected entry.
 * @param {LibraryEntry} entry
 */
function detailPane(entry) {
  const slug = entry.slug;
  const installed = installedBySlug.get(slug);
  const updateAvailable = Boolean(installed) && hasNewerVersion(entry);
  return [
    banner(entry),
    detailHeading(entry, Boolean(installed), updateAvailable),
    personalActions(entry),
    element('p', 'library-last-played', lastPlayedText(libraryPrefs.lastPlayed[slug])),
    updatesSection(entry),
    achievementsNote(),
  ];
}

/** @param {LibraryEntry} entry */
function banner(entry) {
  const frame = element('div', 'library-game-banner');
  const address = bannerAddress(entry, libraryPrefs);
  if (address) {
    const image = element('img');
    image.alt = '';
    image.addEventListener('error', () => {
      image.remove();
      frame.classList.add('is-placeholder');
    }, { once: true });
    image.src = address;
    frame.append(image);
  } else {
    frame.classList.add('is-placeholder');
  }
  frame.append(element('div', 'library-banner-shade'));
  return frame;
}

/**
 * @param {LibraryEntry} entry
 * @param {boolean} isInstalled
 * @param {boolean} updateAvailable
 */
function detailHeading(entry, isInstalled, updateAvailable) {
  const slug = entry.slug;
  const heading = element('div', 'library-game-heading');
  const copy = element('div', 'library-game-heading-copy');
  const status = element('p', 'library-game-status');
  copy.append(
    element('h2', '', titleOf(entry)),
    status,
    element('p', 'game-long-description', descriptionText(entry, isInstalled)),
  );
  const action = actionOf(isInstalled, updateAvailable);
  const run = button(action, 'primary-button library-game-action');
  // A Play that has only just appeared takes no click yet.
  run.disabled = action === 'Play' && playIsSettling(slug);
  /** @param {string} text a failed launch's line, "" at a new try */
  const tellLaunch = (text) => {
    if (text) launchFailure = { slug, text };
    else if (launchFailure?.slug === slug) launchFailure = null;
    tellActionState();
  };
  run.addEventListener('click', () => {
    if (action === 'Play') {
      launchInstalledGame(entry, run, tellLaunch);
      return;
    }
    // A download's try takes the place of the game's failed launch.
    if (!run.disabled && launchFailure?.slug === slug) tellLaunch('');
    enqueueDownload(entry, run, action === 'Update');
  });
  const note = element('p', 'notice error library-action-note');
  note.setAttribute('role', 'status');
  heading.append(copy, run, note);
  shownAction = { slug, installed: installedBySlug.get(slug), updateAvailable, downloads: action !== 'Play', status, run, note };
  tellActionState();
  return heading;
}

/**
 * The pane's status line, action button and the note beside it.
 * @typedef {object} ShownAction
 * @property {string} slug
 * @property {import('../app/types.js').InstalledGame | undefined} installed
 * @property {boolean} updateAvailable
 * @property {boolean} downloads the button downloads or updates the game (not Play)
 * @property {HTMLElement} status
 * @property {HTMLButtonElement} run
 * @property {HTMLElement} note
 */

/** @type {ShownAction | null} */
let shownAction = null;

/** @type {{ slug: string, text: string } | null} the latest failed launch from the pane, until the game's next try */
let launchFailure = null;

// The game's download as the queue has it, told in place at each change of the queue (progress
// at most a few times a second): the status line, the button's caption and whether it takes a
// click; the elements stay, so a press that began on the button ends on it. Beside the button,
// the failure of the game's latest launch from here, or of its latest download, kept while the
// pane stays; a new try takes it away.
function tellActionState() {
  if (!shownAction) return;
  const { slug, installed, updateAvailable, downloads, status, run, note } = shownAction;
  const latest = downloadEntries.find((candidate) => candidate.slug === slug);
  const state = detailAction(installed, updateAvailable, latest);
  setText(status, state.status);
  if (downloads) {
    setText(run, state.caption);
    if (run.disabled !== state.disabled) run.disabled = state.disabled;
  }
  const failure = launchFailure?.slug === slug ? launchFailure.text : '';
  const text = failure || (downloads ? lastDownloadFailure(downloadEntries, slug) : '');
  setText(note, text);
  note.hidden = text === '';
}

/** @param {LibraryEntry} entry */
function personalActions(entry) {
  const slug = entry.slug;
  const actions = element('div', 'library-personal-actions');

  const favorite = button(isFavoriteGame(slug) ? '★ Favorited' : '☆ Add to favorites', 'secondary-button');
  favorite.addEventListener('click', () => {
    toggleLibraryList('favorites', slug);
    drawLibrary();
  });

  const hide = button(isHiddenGame(slug) ? 'Unhide game' : 'Hide game', 'secondary-button');
  hide.addEventListener('click', () => {
    toggleLibraryList('hidden', slug);
    drawLibrary();
  });

  const collection = element('select', 'library-detail-collection');
  collection.setAttribute('aria-label', 'Assign collection');
  fillCollectionOptions(collection, ['', 'No collection']);
  // A collection that is no longer among the names shows as none.
  const current = String(collectionOfGame(slug) ?? '');
  collection.value = collectionNamesOf().includes(current) ? current : '';
  collection.addEventListener('change', () => {
    libraryPrefs.collectionsForGames[slug] = collection.value;
    saveLibraryPrefs();
    drawLibrary();
  });

  const artwork = button('Set custom artwork', 'secondary-button');
  artwork.addEventListener('click', async () => {
    const stored = libraryPrefs.artwork[slug];
    const answer = await askText('Paste image URL for banner (leave blank to reset)', typeof stored === 'string' ? stored : '');
    const changed = withArtwork(libraryPrefs.artwork, slug, answer);
    if (!changed) return;
    setLibraryPref('artwork', changed);
    drawLibrary();
  });

  actions.append(favorite, hide, collection, artwork);
  return actions;
}

/** @param {LibraryEntry} entry */
function updatesSection(entry) {
  const section = element('section', 'library-updates');
  const heading = element('div', 'library-section-heading');
  heading.append(element('span', 'index', 'GAME UPDATES'), element('h3', '', 'Patch Notes & News'));
  section.append(heading);
  const releases = publishedReleases(entry);
  if (releases.length === 0) {
    section.append(element('div', 'library-updates-empty', NO_UPDATES_TEXT));
    return section;
  }
  for (const release of releases) {
    const card = releaseCard(release);
    const article = element('article', 'library-update-card');
    const meta = element('div', 'library-update-meta');
    const time = element('time');
    if (card.date) {
      time.dateTime = card.date;
      const shown = new Date(card.date);
      time.textContent = Number.isNaN(shown.getTime()) ? card.date : shown.toLocaleDateString();
    }
    meta.append(element('span', '', card.meta), time);
    article.append(meta, element('p', '', card.notes));
    section.append(article);
  }
  return section;
}

function achievementsNote() {
  const section = element('section', 'future-achievements');
  section.append(element('span', 'index', 'PLAYER PROGRESSION'), element('h3', '', 'Achievements'), element('p', '', 'Coming in a future ULVARA update.'));
  return section;
}

// Forgets the selection, the rows and the search of the account that signed out.
export function clearLibraryView() {
  forgetLibrarySearch();
  input('library-search').value = '';
  selectedLibrarySlug = null;
  keptRows.clear();
  shownPane = '';
  shownPaneSlug = null;
  shownAction = null;
  launchFailure = null;
  document.getElementById('library-game-list')?.replaceChildren();
  document.getElementById('library-game-detail')?.replaceChildren(emptyNote('Select a game from your library.'));
}

/** Ends the filter popover's placement while it is open. */
let releasePopover = () => {};

/** @param {boolean} open */
function setPopover(open) {
  byId('library-filter-toggle').setAttribute('aria-expanded', String(open));
  const popover = byId('library-filter-popover');
  popover.hidden = !open;
  releasePopover();
  releasePopover = open ? keepInWindow(popover, /** @type {HTMLElement} */ (document.querySelector('.library-sidebar-tools'))) : () => {};
}

// The sidebar's controls, wired once at load.
export function wireLibraryControls() {
  const search = input('library-search');
  search.addEventListener('input', () => {
    setLibraryPref('search', search.value);
    typed = true;
    drawLibrary();
  });
  search.addEventListener('keydown', (event) => {
    if (event.key !== 'Escape') return;
    event.preventDefault();
    setLibraryPref('search', '');
    search.value = '';
    drawLibrary();
  });
  byId('library-search-clear').addEventListener('click', () => {
    setLibraryPref('search', '');
    search.value = '';
    search.focus();
    drawLibrary();
  });

  /** @type {[string, 'filter' | 'sort' | 'collectionFilter'][]} */
  const selects = [['library-filter', 'filter'], ['library-sort', 'sort'], ['library-collection-filter', 'collectionFilter']];
  for (const [id, field] of selects) {
    select(id).addEventListener('change', () => {
      setLibraryPref(field, select(id).value);
      drawLibrary();
    });
  }
  for (const [id, view] of [['library-grid-view', 'grid'], ['library-list-view', 'list']]) {
    byId(id).addEventListener('click', () => {
      setLibraryPref('view', view);
      drawLibrary();
    });
  }
  byId('library-create-collection').addEventListener('click', async () => {
    const added = withCollection(collectionNamesOf(), await askText('Name your collection'));
    if (!added) return;
    setLibraryPref('collectionNames', added.names);
    drawLibrary();
    if (added.cut) await tellUser(collectionCutText(added.name));
  });
  byId('library-reset-filters').addEventListener('click', () => {
    resetLibraryFilters();
    drawLibrary();
  });

  const toggle = byId('library-filter-toggle');
  toggle.addEventListener('click', () => setPopover(toggle.getAttribute('aria-expanded') !== 'true'));
  const tools = /** @type {HTMLElement} */ (document.querySelector('.library-sidebar-tools'));
  // The launcher's own question dialogs sit in the page: answering "+ Create collection" there
  // must leave the popover open, as a dialog of the web view would.
  const inQuestion = (/** @type {Event} */ event) => event.target instanceof Element && event.target.closest('dialog[open]') !== null;
  // A press outside the popover or the open game menu closes it, and so does Escape.
  document.addEventListener('pointerdown', (event) => {
    if (inQuestion(event)) return;
    const target = /** @type {Node} */ (event.target);
    closeLibraryGameMenu({ outside: target });
    if (!byId('library-filter-popover').hidden && !tools.contains(target)) setPopover(false);
  });
  document.addEventListener('keydown', (event) => {
    if (event.key !== 'Escape' || inQuestion(event)) return;
    closeLibraryGameMenu({ refocus: true });
    if (!byId('library-filter-popover').hidden) setPopover(false);
  });
}
