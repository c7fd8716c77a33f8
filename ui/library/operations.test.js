import { describe, it } from 'node:test';
import assert from 'node:assert/strict';
import { FOLDER_OPERATIONS, activateOperation, runFolderOperation, MENU_TEXTS, versionRows, skipButton } from './operations.js';

const GAME = { slug: 'star-run', version: '1.2.0', title: 'Star Run' };

/**
 * Effects that record what the operation did: picker answers and the confirmation are scripted,
 * the native call answers `result` or fails with `failure`.
 */
function recordingEffects({ picks = [], confirm = true, result = null, failure } = {}) {
  const log = [];
  const answers = [...picks];
  return {
    log,
    effects: {
      async pick(options) { log.push(['pick', options.title]); return answers.shift() ?? null; },
      async confirm(text, options) { log.push(['confirm', text, options]); return confirm; },
      async invoke(cmd, args) {
        log.push(['invoke', cmd, args]);
        if (failure !== undefined) throw failure;
        return result;
      },
      async tell(text) { log.push(['tell', text]); },
      forget(slug) { log.push(['forget', slug]); },
      async refresh() { log.push(['refresh']); },
    },
  };
}

describe('a folder operation that succeeds', () => {
  const cases = [
    ['move: reloaded, then told where', FOLDER_OPERATIONS.move, { picks: ['/mnt/games'] }, [
      ['pick', 'Choose destination drive or folder'],
      ['invoke', 'move_game_install', { slug: 'star-run', version: '1.2.0', destinationRoot: '/mnt/games' }],
      ['forget', 'star-run'], ['refresh'], ['tell', 'Moved Star Run to /mnt/games.'],
    ]],
    ['backup: reported, not reloaded', FOLDER_OPERATIONS.backup, { picks: ['/backups'], result: '/backups/ULVARA-Backup-star-run-1.2.0' }, [
      ['pick', 'Choose backup destination'],
      ['invoke', 'backup_game', { slug: 'star-run', version: '1.2.0', destinationRoot: '/backups' }],
      ['forget', 'star-run'], ['tell', 'Backup created:\n/backups/ULVARA-Backup-star-run-1.2.0'],
    ]],
    ['restore: no slug passed, every kept game forgotten, the game the backup held named', FOLDER_OPERATIONS.restore,
      { picks: ['/backups/b', '/mnt/games'], result: { slug: 'moon-base', name: 'Moon Base', version: '2.0' } }, [
        ['pick', 'Select an ULVARA backup folder'], ['pick', 'Choose the drive where the game should be restored'],
        ['invoke', 'restore_game_backup', { backupDirectory: '/backups/b', destinationRoot: '/mnt/games' }],
        ['forget', null], ['refresh'], ['tell', 'Restored Moon Base to /mnt/games.'],
      ]],
    ['restore: an answer without a name', FOLDER_OPERATIONS.restore, { picks: ['/backups/b', '/mnt/games'], result: null }, [
      ['pick', 'Select an ULVARA backup folder'], ['pick', 'Choose the drive where the game should be restored'],
      ['invoke', 'restore_game_backup', { backupDirectory: '/backups/b', destinationRoot: '/mnt/games' }],
      ['forget', null], ['refresh'], ['tell', 'Restored the backup to /mnt/games.'],
    ]],
    ['register', FOLDER_OPERATIONS.register, { picks: ['/old/star', '/old/star/star.exe'] }, [
      ['pick', 'Select the existing game folder'], ['pick', "Select the game's main executable"],
      ['invoke', 'register_existing_game', { slug: 'star-run', title: 'Star Run', version: '1.2.0', installDir: '/old/star', executablePath: '/old/star/star.exe' }],
      ['forget', 'star-run'], ['refresh'], ['tell', 'Registered Star Run from /old/star.'],
    ]],
    ['uninstall after its confirmation', FOLDER_OPERATIONS.uninstall, {}, [
      ['confirm', 'Remove Star Run and all managed ULVARA versions of this game? This deletes its ULVARA game folder.', { confirmLabel: 'Uninstall', destructive: true }],
      ['invoke', 'uninstall_game', { slug: 'star-run', version: '1.2.0' }],
      ['forget', 'star-run'], ['refresh'], ['tell', 'Uninstalled Star Run.'],
    ]],
    ['use this version', activateOperation('1.0.0'), {}, [
      ['invoke', 'activate_game_version', { slug: 'star-run', version: '1.0.0' }],
      ['forget', 'star-run'], ['refresh'], ['tell', 'Switched Star Run to version 1.0.0.'],
    ]],
  ];
  for (const [name, operation, script, expected] of cases) {
    it(name, async () => {
      const { log, effects } = recordingEffects(script);
      assert.equal(await runFolderOperation(operation, GAME, effects), 'done');
      assert.deepEqual(log, expected);
    });
  }

  it('registers a game without a version as 1.0.0, and asks for executables only', async () => {
    const { log, effects } = recordingEffects({ picks: ['/old', '/old/g.EXE'] });
    const pickers = [];
    effects.pick = async (options) => { pickers.push(options); return ['/old', '/old/g.EXE'][pickers.length - 1]; };
    await runFolderOperation(FOLDER_OPERATIONS.register, { ...GAME, version: '' }, effects);
    assert.equal(log.find((entry) => entry[0] === 'invoke')[2].version, '1.0.0');
    assert.deepEqual(pickers.map((options) => [options.directory, options.multiple]), [[true, false], [false, false]]);
    assert.deepEqual(pickers[1].filters, [{ name: 'Windows executable', extensions: ['exe'] }]);
  });
});

describe('a folder operation that fails', () => {
  const cases = [
    ['move', FOLDER_OPERATIONS.move, ['/x'], 'Choose a different destination drive or folder.', 'Move failed: ', 'star-run'],
    ['backup', FOLDER_OPERATIONS.backup, ['/x'], 'A backup with this name already exists. Choose another destination.', 'Backup failed: ', 'star-run'],
    ['restore', FOLDER_OPERATIONS.restore, ['/x', '/y'], 'Backup manifest not found: No such file or directory (os error 2)', 'Restore failed: ', null],
    ['register', FOLDER_OPERATIONS.register, ['/x', '/x/g.exe'], 'This game version is already present in the ULVARA library.', 'Import failed: ', 'star-run'],
    ['uninstall', FOLDER_OPERATIONS.uninstall, [], 'The installation folder no longer exists.', 'Uninstall failed: ', 'star-run'],
    ['use this version', activateOperation('0.9'), [], 'That version is not installed.', 'Could not switch version: ', 'star-run'],
  ];
  for (const [name, operation, picks, error, prefix, forgotten] of cases) {
    it(`${name}: the alert shows the native text after its prefix, nothing reloads`, async () => {
      const { log, effects } = recordingEffects({ picks, failure: error });
      assert.equal(await runFolderOperation(operation, GAME, effects), 'failed');
      assert.deepEqual(log.slice(-2), [['forget', forgotten], ['tell', prefix + error]]);
      assert.equal(log.some((entry) => entry[0] === 'refresh'), false);
    });
  }

  it('shows the message of a failure that is not a text, without its name', async () => {
    const { log, effects } = recordingEffects({ failure: new TypeError('bridge gone') });
    await runFolderOperation(FOLDER_OPERATIONS.uninstall, GAME, effects);
    assert.deepEqual(log.at(-1), ['tell', 'Uninstall failed: bridge gone']);
  });
});

describe('cancelling', () => {
  const cases = [
    ['the first picker of restore skips the second and calls nothing', FOLDER_OPERATIONS.restore, { picks: [null] }, [['pick', 'Select an ULVARA backup folder']]],
    ['the second picker of register calls nothing', FOLDER_OPERATIONS.register, { picks: ['/x', null] },
      [['pick', 'Select the existing game folder'], ['pick', "Select the game's main executable"]]],
    ['a picker answering an empty path or a list counts as a cancel', FOLDER_OPERATIONS.move, { picks: [''] }, [['pick', 'Choose destination drive or folder']]],
    ['', FOLDER_OPERATIONS.backup, { picks: [['/a', '/b']] }, [['pick', 'Choose backup destination']]],
    ['the uninstall confirmation calls nothing', FOLDER_OPERATIONS.uninstall, { confirm: false },
      [['confirm', 'Remove Star Run and all managed ULVARA versions of this game? This deletes its ULVARA game folder.', { confirmLabel: 'Uninstall', destructive: true }]]],
  ];
  for (const [name, operation, script, expected] of cases) {
    it(name || 'a list answer', async () => {
      const { log, effects } = recordingEffects(script);
      assert.equal(await runFolderOperation(operation, GAME, effects), 'cancelled');
      assert.deepEqual(log, expected);
    });
  }
});

describe('a picker that refuses the chosen folder', () => {
  const refusal = 'The folder /home/caf\uFFFD has a name that is not valid UTF-8 and cannot be recorded. Rename it or choose another folder.';
  const cases = [
    ['move', FOLDER_OPERATIONS.move, [], 'Move failed: '],
    ['backup', FOLDER_OPERATIONS.backup, [], 'Backup failed: '],
    ['restore, its first picker', FOLDER_OPERATIONS.restore, [], 'Restore failed: '],
    ['restore, its second picker', FOLDER_OPERATIONS.restore, ['/backups/b'], 'Restore failed: '],
    ['register, its executable', FOLDER_OPERATIONS.register, ['/old/star'], 'Import failed: '],
  ];
  for (const [name, operation, before, prefix] of cases) {
    it(`${name}: the alert shows the refusal after the operation's prefix, nothing is called`, async () => {
      const { log, effects } = recordingEffects();
      const answers = [...before];
      effects.pick = async (options) => {
        log.push(['pick', options.title]);
        if (answers.length > 0) return answers.shift();
        throw new Error(refusal);
      };
      assert.equal(await runFolderOperation(operation, GAME, effects), 'failed');
      assert.deepEqual(log.at(-1), ['tell', prefix + refusal]);
      assert.deepEqual(log.filter((entry) => entry[0] !== 'pick' && entry[0] !== 'tell'), []);
    });
  }
});

describe('the menu lines', () => {
  it('states storage, a failure and each version, small games in KB or bytes', () => {
    const cases = [
      [{ sizeBytes: 700, freeBytes: 512 * 1048576 }, 'Installed: 700 B · Free: 512.0 MB'],
      [{ sizeBytes: 14_336, freeBytes: 1_610_612_736 }, 'Installed: 14.0 KB · Free: 1.5 GB'],
      [{ sizeBytes: 0, freeBytes: undefined }, 'Installed: 0 B · Free: 0 B'],
    ];
    for (const [info, expected] of cases) assert.equal(MENU_TEXTS.storage({ ...info, versions: [] }), expected);
    assert.equal(MENU_TEXTS.unavailable('Game not found in the installed library.'), 'Storage details unavailable: Game not found in the installed library.');
    assert.equal(MENU_TEXTS.version({ version: '1.0', sizeBytes: 3072, active: true }), '1.0 · 3.0 KB · Active');
    assert.equal(MENU_TEXTS.version({ version: '0.9', sizeBytes: 0, active: false }), '0.9 · 0 B · Stored');
  });

  it('takes the version folders in the order received, and none from an answer that is not a list', () => {
    const rows = versionRows({ sizeBytes: 1, freeBytes: 1, versions: [{ version: '10.0', sizeBytes: 1, active: false }, null, { version: '9.0', sizeBytes: 2, active: true }] });
    assert.deepEqual(rows.map((row) => [row.version, row.active]), [['10.0', false], ['9.0', true]]);
    assert.deepEqual(versionRows(/** @type {any} */ ({ versions: 'x' })), []);
    assert.deepEqual(versionRows(null), []);
  });

  it('offers to skip the offered version, or to resume when exactly that one is skipped', () => {
    const skipped = (version) => version === '1.1.0';
    assert.equal(skipButton({ version: '1.1.0' }, false, skipped), null);
    assert.equal(skipButton({ version: '', build_version: '' }, true, skipped), null);
    assert.deepEqual(skipButton({ version: '1.1.0' }, true, skipped), { caption: 'Resume updates', version: '1.1.0' });
    assert.deepEqual(skipButton({ version: null, build_version: '1.2.0' }, true, skipped), { caption: 'Skip this version', version: '1.2.0' });
  });
});
