// The installed game's menu, without the DOM: its status and version lines, the skip button,
// and the folder operations (pickers, confirmation, native command, what follows success and
// the alert of a failure). menu.js shows them; the effects come in as arguments.
//
//   const outcome = await runFolderOperation(FOLDER_OPERATIONS.backup, game, effects);

/** @import { GameLibraryInfo, Invoke } from '../app/types.js' */
/** @import { OpenDialogOptions } from '../app/bridge.js' */

import { formatBytes } from '../app/bytes.js';
import { failureText } from '../app/errors.js';

/**
 * The game a menu belongs to: the installed record's slug and version, and the title that the
 * confirmation and a registration use (the library entry's, else the installed name).
 * @typedef {object} MenuGame
 * @property {string} slug
 * @property {string} version the installed version ("" when the record has none)
 * @property {string} title
 */

/**
 * What an operation may do outside itself.
 * @typedef {object} OperationEffects
 * @property {Invoke} invoke
 * @property {(options: OpenDialogOptions) => Promise<unknown>} pick the native picker: a path, or null when cancelled
 * @property {(text: string, options: { confirmLabel?: string, destructive?: boolean }) => Promise<boolean>} confirm
 * @property {(text: string) => Promise<void>} tell
 * @property {(slug: string | null) => void} forget drops kept library information (null: every game's)
 * @property {() => Promise<void>} refresh reloads the installed games (the views follow them)
 */

/**
 * @typedef {object} FolderOperation
 * @property {string} label
 * @property {OpenDialogOptions[]} pickers asked in turn; a cancel ends the operation silently
 * @property {(game: MenuGame) => string} [confirmation] a question the user must confirm first
 * @property {string} [confirmLabel] the confirming button's caption, naming what it does
 * @property {string} command
 * @property {(game: MenuGame, picked: string[]) => Record<string, string>} args
 * @property {string} failure the alert's prefix, followed by the error text
 * @property {(answer: unknown) => string} [report] a successful answer is reported and nothing reloads
 * @property {(game: MenuGame, picked: string[], answer: unknown) => string} [success] told once the library has reloaded
 * @property {boolean} [touchesOtherGames] a success may change another game than the menu's
 * @property {boolean} [danger]
 */

/**
 * @param {string} title
 * @returns {OpenDialogOptions}
 */
const folderPicker = (title) => ({ directory: true, multiple: false, title });

/**
 * The name of an answered installed-game record, or "" when the answer has none.
 * @param {unknown} answer
 */
const recordName = (answer) => {
  const name = /** @type {{ name?: unknown } | null} */ (answer)?.name;
  return typeof name === 'string' ? name : '';
};

/** @satisfies {Record<string, FolderOperation>} */
export const FOLDER_OPERATIONS = Object.freeze({
  move: {
    label: 'Move to another drive',
    pickers: [folderPicker('Choose destination drive or folder')],
    command: 'move_game_install',
    args: (game, [destinationRoot]) => ({ slug: game.slug, version: game.version, destinationRoot }),
    failure: 'Move failed: ',
    success: (game, [destinationRoot]) => `Moved ${game.title} to ${destinationRoot}.`,
  },
  backup: {
    label: 'Back up game',
    pickers: [folderPicker('Choose backup destination')],
    command: 'backup_game',
    args: (game, [destinationRoot]) => ({ slug: game.slug, version: game.version, destinationRoot }),
    failure: 'Backup failed: ',
    report: (answer) => `Backup created:\n${typeof answer === 'string' ? answer : ''}`,
  },
  restore: {
    label: 'Restore backup / repair',
    pickers: [folderPicker('Select an ULVARA backup folder'), folderPicker('Choose the drive where the game should be restored')],
    command: 'restore_game_backup',
    args: (_game, [backupDirectory, destinationRoot]) => ({ backupDirectory, destinationRoot }),
    failure: 'Restore failed: ',
    // The game restored is the one the backup records, which may be another: named from the answer.
    success: (_game, [, destinationRoot], answer) => `Restored ${recordName(answer) || 'the backup'} to ${destinationRoot}.`,
    touchesOtherGames: true,
  },
  register: {
    label: 'Detect existing installation',
    pickers: [
      folderPicker('Select the existing game folder'),
      { directory: false, multiple: false, title: "Select the game's main executable", filters: [{ name: 'Windows executable', extensions: ['exe'] }] },
    ],
    command: 'register_existing_game',
    args: (game, [installDir, executablePath]) => ({
      slug: game.slug, title: game.title, version: game.version || '1.0.0', installDir, executablePath,
    }),
    failure: 'Import failed: ',
    success: (game, [installDir]) => `Registered ${game.title} from ${installDir}.`,
  },
  uninstall: {
    label: 'Uninstall completely',
    pickers: [],
    confirmation: (game) => `Remove ${game.title} and all managed ULVARA versions of this game? This deletes its ULVARA game folder.`,
    confirmLabel: 'Uninstall',
    command: 'uninstall_game',
    args: (game) => ({ slug: game.slug, version: game.version }),
    failure: 'Uninstall failed: ',
    success: (game) => `Uninstalled ${game.title}.`,
    danger: true,
  },
});

/** The menu's order of the operation buttons (the skip button goes before the last). */
export const MENU_OPERATIONS = Object.freeze(['move', 'backup', 'restore', 'register', 'uninstall']);

/**
 * "Use this version" of one stored version folder.
 * @param {string} version
 * @returns {FolderOperation}
 */
export function activateOperation(version) {
  return {
    label: 'Use this version',
    pickers: [],
    command: 'activate_game_version',
    args: (game) => ({ slug: game.slug, version }),
    failure: 'Could not switch version: ',
    success: (game) => `Switched ${game.title} to version ${version}.`,
  };
}

/**
 * Runs one operation to its end. A picker's refusal (a folder whose name the launcher cannot use)
 * is told as the operation's failure, and nothing is called.
 * @param {FolderOperation} operation
 * @param {MenuGame} game
 * @param {OperationEffects} effects
 * @returns {Promise<'cancelled' | 'done' | 'failed'>}
 */
export async function runFolderOperation(operation, game, effects) {
  /** @type {string[]} */
  const picked = [];
  for (const picker of operation.pickers) {
    let path;
    try {
      path = await effects.pick(picker);
    } catch (error) {
      await effects.tell(operation.failure + failureText(error));
      return 'failed';
    }
    if (typeof path !== 'string' || path === '') return 'cancelled';
    picked.push(path);
  }
  const question = { confirmLabel: operation.confirmLabel, destructive: operation.danger === true };
  if (operation.confirmation && !(await effects.confirm(operation.confirmation(game), question))) return 'cancelled';

  let answer;
  try {
    answer = await effects.invoke(operation.command, operation.args(game, picked));
  } catch (error) {
    // What was kept about the game may be what changed (a folder removed outside the launcher).
    effects.forget(operation.touchesOtherGames ? null : game.slug);
    await effects.tell(operation.failure + failureText(error));
    return 'failed';
  }
  effects.forget(operation.touchesOtherGames ? null : game.slug);
  if (operation.report) {
    await effects.tell(operation.report(answer));
    return 'done';
  }
  await effects.refresh();
  if (operation.success) await effects.tell(operation.success(game, picked, answer));
  return 'done';
}

export const MENU_TEXTS = Object.freeze({
  checking: 'Checking storage…',
  /** @param {GameLibraryInfo} info */
  storage: (info) => `Installed: ${formatBytes(info?.sizeBytes)} · Free: ${formatBytes(info?.freeBytes)}`,
  /** @param {unknown} error */
  unavailable: (error) => `Storage details unavailable: ${failureText(error)}`,
  /** @param {{ version: string, sizeBytes: unknown, active: boolean }} row */
  version: (row) => `${row.version} · ${formatBytes(row.sizeBytes)} · ${row.active ? 'Active' : 'Stored'}`,
});

export const DLC_NOTE = 'DLC management is not available yet.';

/**
 * The version folders of an answer, in the order received; anything that is not a list gives none.
 * @param {GameLibraryInfo | null | undefined} info
 * @returns {{ version: string, sizeBytes: unknown, active: boolean }[]}
 */
export function versionRows(info) {
  const versions = info?.versions;
  if (!Array.isArray(versions)) return [];
  return versions
    .filter((row) => row && typeof row === 'object')
    .map((row) => ({ version: String(row.version ?? ''), sizeBytes: row.sizeBytes, active: row.active === true }));
}

/**
 * The skip button's caption, or null when no update is offered.
 * @param {{ version?: unknown, build_version?: unknown }} entry
 * @param {boolean} updateAvailable
 * @param {(version: string) => boolean} isSkipped
 * @returns {{ caption: 'Skip this version' | 'Resume updates', version: string } | null}
 */
export function skipButton(entry, updateAvailable, isSkipped) {
  const version = [entry.version, entry.build_version].find((value) => typeof value === 'string' && value !== '') ?? '';
  if (!updateAvailable || version === '') return null;
  return { caption: isSkipped(/** @type {string} */ (version)) ? 'Resume updates' : 'Skip this version', version: /** @type {string} */ (version) };
}
