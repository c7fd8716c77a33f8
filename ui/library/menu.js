// The options menu of an installed library row: storage and version folders, "Use this
// version", the folder operations, the skip button and the DLC note. The menu is filled each
// time it opens, from library information asked for then (info-cache.js) and the row's game as
// it is then; the operations' steps are in operations.js. One menu is open at a time: opening
// one closes the other, and a press outside it, Escape or choosing one of its actions closes it.
//
//   prepareLibraryGameMenu(() => ({ installed, entry }), content, details);   // while a row is built
//   closeLibraryGameMenu({ outside: event.target });                           // a press anywhere

import { bridge, invoke } from '../app/services.js';
import { askConfirm, tellUser } from '../app/modal.js';
import { element } from '../app/dom.js';
import { keepInWindow } from '../app/popover.js';
import { loadInstalledGames } from '../store/installed.js';
import { hasNewerVersion } from '../store/versions.js';
import { isUpdateSkipped, skipUpdateVersion, resumeGameUpdates } from '../downloads/updates.js';
import { createLibraryInfoCache } from './info-cache.js';
import {
  FOLDER_OPERATIONS, MENU_OPERATIONS, DLC_NOTE, activateOperation, MENU_TEXTS as texts, runFolderOperation, skipButton, versionRows,
} from './operations.js';
import { titleOf } from './list.js';

/** @import { InstalledGame, GameLibraryInfo } from '../app/types.js' */
/** @import { LibraryEntry } from './list.js' */
/** @import { FolderOperation, MenuGame, OperationEffects } from './operations.js' */

export const libraryInfo = createLibraryInfoCache(invoke);

/** @type {OperationEffects} */
const effects = {
  invoke,
  pick: (options) => bridge.openDialog(options),
  confirm: (text, options) => askConfirm(text, options),
  tell: (text) => tellUser(text),
  forget: (slug) => (slug === null ? libraryInfo.forgetAll() : libraryInfo.forget(slug)),
  refresh: () => loadInstalledGames(),
};

/**
 * @param {string} text
 */
function actionButton(text) {
  const node = element('button', 'library-menu-action', text);
  node.type = 'button';
  return node;
}

/** @type {HTMLDetailsElement | null} the menu open now */
let openMenu = null;

/**
 * Closes the open menu, if any. With `outside`, only when that node (where a press began) lies
 * outside it; with `refocus`, its button takes the focus when the focus was inside the menu, so
 * that the keyboard goes on from where the menu was.
 * @param {{ outside?: Node | null, refocus?: boolean }} [how]
 */
export function closeLibraryGameMenu({ outside, refocus = false } = {}) {
  const menu = openMenu;
  if (!menu || (outside && menu.contains(outside))) return;
  closeMenu(menu, refocus && menu.contains(document.activeElement));
}

/**
 * @param {HTMLDetailsElement} menu
 * @param {boolean} refocus
 */
function closeMenu(menu, refocus) {
  // An item about to be hidden would leave the focus nowhere: its menu's button takes it.
  if (refocus) menu.querySelector('summary')?.focus();
  menu.open = false;
  if (openMenu === menu) openMenu = null;
}

/**
 * Fills the menu each time it opens, for the game as the row shows it then.
 * @param {() => { installed: InstalledGame, entry: LibraryEntry } | null} current
 * @param {HTMLElement} content
 * @param {HTMLDetailsElement} menu
 */
export function prepareLibraryGameMenu(current, content, menu) {
  let release = () => {};
  menu.addEventListener('toggle', () => {
    // Emptied on closing too, so that a reopened menu never shows the last opening's lines
    // while its fresh information is on the way.
    content.replaceChildren();
    release();
    release = menu.open ? keepInWindow(content, menu) : () => {};
    if (!menu.open) {
      if (openMenu === menu) openMenu = null;
      return;
    }
    // Another open menu would lie over this one, or under it.
    if (openMenu && openMenu !== menu) closeMenu(openMenu, false);
    openMenu = menu;
    const game = current();
    if (game) void buildLibraryGameMenu(game.installed, game.entry, content, menu);
  });
}

/**
 * @param {InstalledGame} installed
 * @param {LibraryEntry} entry
 * @param {HTMLElement} content
 * @param {HTMLDetailsElement} menu
 */
export async function buildLibraryGameMenu(installed, entry, content, menu) {
  const title = typeof entry.title === 'string' && entry.title ? entry.title : installed.name || titleOf(entry);
  /** @type {MenuGame} */
  const game = { slug: installed.slug, version: installed.version ?? '', title };
  const status = element('p', 'library-management-status', texts.checking);
  content.append(status);

  /** @type {GameLibraryInfo | undefined} */
  let info;
  try {
    info = await libraryInfo.request(installed);
  } catch (error) {
    if (!content.contains(status)) return;
    status.textContent = texts.unavailable(error);
  }
  // The menu was closed and opened again meanwhile, or its row replaced: that filling shows it.
  if (!content.contains(status) || !content.isConnected) return;
  if (info) {
    status.textContent = texts.storage(info);
    const rows = versionRows(info);
    if (rows.length > 0) content.append(versionList(game, rows, menu));
  }

  content.append(element('div', 'library-menu-divider'));
  /** @type {HTMLButtonElement[]} */
  const operations = [];
  for (const id of MENU_OPERATIONS) {
    const operation = /** @type {FolderOperation} */ (FOLDER_OPERATIONS[/** @type {keyof typeof FOLDER_OPERATIONS} */ (id)]);
    const run = actionButton(operation.label);
    if (operation.danger) run.classList.add('danger');
    run.addEventListener('click', () => {
      closeMenu(menu, true);
      void runFolderOperation(operation, game, effects);
    });
    operations.push(run);
  }
  const skip = skipButton(entry, hasNewerVersion(entry), (version) => isUpdateSkipped(game.slug, version));
  if (skip) {
    const toggle = actionButton(skip.caption);
    toggle.addEventListener('click', () => {
      closeMenu(menu, true);
      if (skip.caption === 'Resume updates') resumeGameUpdates(game.slug);
      else skipUpdateVersion(game.slug, skip.version);
    });
    operations.splice(operations.length - 1, 0, toggle);
  }
  content.append(...operations, element('p', 'library-dlc-note', DLC_NOTE));
}

/**
 * @param {MenuGame} game
 * @param {{ version: string, sizeBytes: unknown, active: boolean }[]} rows
 * @param {HTMLDetailsElement} menu
 */
function versionList(game, rows, menu) {
  const list = element('div', 'library-version-list');
  list.append(element('b', '', 'Installed versions'));
  for (const row of rows) {
    const line = element('div', 'library-menu-version');
    line.append(element('span', '', texts.version(row)));
    if (!row.active) {
      const use = actionButton('Use this version');
      use.addEventListener('click', () => {
        closeMenu(menu, true);
        void runFolderOperation(activateOperation(row.version), game, effects);
      });
      line.append(use);
    }
    list.append(line);
  }
  return list;
}

// A finished install changes the game's folders: what was kept about it is stale.
export async function forgetLibraryInfoOnInstall() {
  try {
    await bridge.listen('game-download-progress', ({ payload }) => {
      const progress = /** @type {{ slug?: unknown, status?: unknown } | null} */ (payload);
      if (progress?.status === 'Downloaded' && typeof progress.slug === 'string') libraryInfo.forget(progress.slug);
    });
  } catch (error) {
    console.error('ULVARA library install listener:', error);
  }
}
