// The installed-games list and the library's folder commands as the native side answers them,
// with the native texts: `state.installed` holds InstalledGame records in list order (tests set
// it with `setInstalled`); the game folders, backups and folders outside the library are a small
// model of the disk in `state.library`. A game folder holds the version folder of its record
// until a test or a command says otherwise.

const DATA_GAMES = '/home/player/.local/share/com.ulvara.launcher/games';
const NOT_FOUND = 'No such file or directory (os error 2)';
const DEFAULT_VERSION_BYTES = 734_003_200;

const TEXTS = Object.freeze({
  invalidIdentifier: 'Invalid game identifier or version.',
  gameNotFound: 'Game not found in the installed library.',
  versionNotFound: 'This installed game version was not found.',
  notManaged: "The saved installation path does not match ULVARA's managed game folder.",
  versionNotInstalled: 'That version is not installed.',
  moveIncomplete: 'The installation is incomplete; restore a backup first.',
  differentDestination: 'Choose a different destination drive or folder.',
  targetExists: 'A folder for this game already exists at the destination.',
  backupIncomplete: 'The installation is incomplete and cannot be backed up.',
  backupExists: 'A backup with this name already exists. Choose another destination.',
  chooseExecutable: 'Choose a Windows .exe located inside the selected game folder.',
  alreadyPresent: 'This game version is already present in the ULVARA library.',
  folderGone: 'The installation folder no longer exists.',
});

const IDENTIFIER = /^[A-Za-z0-9._-]{1,80}$/;
const isIdentifier = (text) => typeof text === 'string' && IDENTIFIER.test(text) && text !== '.' && text !== '..';

const parentOf = (path) => path.slice(0, path.lastIndexOf('/')) || '/';
const nameOf = (path) => path.slice(path.lastIndexOf('/') + 1);
const joinPath = (folder, name) => `${folder.replace(/\/+$/, '')}/${name}`;
const isInside = (path, folder) => path.startsWith(`${folder}/`);
// Version folders in the order of their names compared byte by byte.
const byteOrder = (a, b) => (Buffer.from(a) < Buffer.from(b) ? -1 : Buffer.from(a) > Buffer.from(b) ? 1 : 0);

export function commands(state) {
  state.library ??= {
    installRoot: DATA_GAMES,
    freeBytes: 512_000_000_000,
    // game folder → Map(version → bytes); null once the folder is gone
    folders: new Map(),
    // backup folder → { game, bytes }
    backups: new Map(),
    // a folder outside the library → { files: relative paths, bytes }
    outside: new Map(),
  };
  const disk = state.library;

  function checkIdentifiers(...texts) {
    if (!texts.every(isIdentifier)) throw TEXTS.invalidIdentifier;
  }

  // The game folder's versions, first seen as the record's own version folder.
  function versionsOf(record) {
    const gameFolder = parentOf(record.installDir);
    if (!disk.folders.has(gameFolder)) disk.folders.set(gameFolder, new Map([[record.version, DEFAULT_VERSION_BYTES]]));
    return disk.folders.get(gameFolder);
  }

  function checkManaged(record) {
    if (nameOf(record.installDir) !== record.version || nameOf(parentOf(record.installDir)) !== record.slug ||
        !isInside(record.executablePath, record.installDir)) throw TEXTS.notManaged;
  }

  function recordOf(slug, version) {
    const record = state.installed.find((game) => game.slug === slug && (version === undefined || game.version === version));
    if (!record) throw version === undefined ? TEXTS.gameNotFound : TEXTS.versionNotFound;
    checkManaged(record);
    return record;
  }

  const sizeOf = (versions) => [...versions.values()].reduce((sum, bytes) => sum + bytes, 0);

  // The record under another version folder, its executable at the same place inside.
  function placed(record, installDir, changes = {}) {
    const executable = record.executablePath.slice(record.installDir.length);
    return { ...record, ...changes, installDir, executablePath: installDir + executable };
  }

  function replaceRecordsOf(slug, record) {
    state.installed = state.installed.filter((game) => game.slug !== slug);
    state.installed.push(record);
    return { ...record };
  }

  return {
    // Records whose game folder is gone are left out, as their executable is no longer a file.
    get_installed_games: () => state.installed
      .filter((game) => disk.folders.get(parentOf(game.installDir)) !== null)
      .map((game) => ({ ...game })),

    launch_game({ slug }) {
      const record = state.installed.find((game) => game.slug === slug);
      if (!record) throw 'This game is not installed on this device.';
      if (disk.folders.get(parentOf(record.installDir)) === null) throw 'The game files are missing. Download it again from Discover.';
      state.launched = [...(state.launched ?? []), slug];
      return null;
    },

    get_game_library_info({ slug }) {
      checkIdentifiers(slug);
      const record = recordOf(slug);
      const versions = versionsOf(record);
      if (versions === null) throw NOT_FOUND;
      const gameFolder = parentOf(record.installDir);
      return {
        sizeBytes: sizeOf(versions),
        freeBytes: disk.freeBytes,
        versions: [...versions.keys()].sort(byteOrder).map((version) => ({
          version,
          path: joinPath(gameFolder, version),
          sizeBytes: versions.get(version),
          active: joinPath(gameFolder, version) === record.installDir,
        })),
      };
    },

    activate_game_version({ slug, version }) {
      checkIdentifiers(slug, version);
      const record = recordOf(slug);
      const versions = versionsOf(record);
      if (!versions?.has(version)) throw TEXTS.versionNotInstalled;
      const updated = placed(record, joinPath(parentOf(record.installDir), version), { version });
      state.installed[state.installed.indexOf(record)] = updated;
      return { ...updated };
    },

    move_game_install({ slug, version, destinationRoot }) {
      checkIdentifiers(slug, version);
      const record = recordOf(slug, version);
      const versions = versionsOf(record);
      if (versions === null) throw TEXTS.moveIncomplete;
      const gameFolder = parentOf(record.installDir);
      const target = joinPath(destinationRoot, slug);
      if (target === gameFolder || isInside(target, gameFolder) || isInside(gameFolder, target)) throw TEXTS.differentDestination;
      if (disk.folders.get(target)) throw TEXTS.targetExists;
      const size = sizeOf(versions);
      if (disk.freeBytes < size) {
        throw `Not enough free space. The game needs ${(size / 1e9).toFixed(2)} GB; ${(disk.freeBytes / 1e9).toFixed(2)} GB is available.`;
      }
      disk.folders.set(target, versions);
      disk.folders.delete(gameFolder);
      const updated = placed(record, joinPath(target, version));
      state.installed[state.installed.indexOf(record)] = updated;
      return { ...updated };
    },

    backup_game({ slug, version, destinationRoot }) {
      checkIdentifiers(slug, version);
      const record = recordOf(slug, version);
      const versions = versionsOf(record);
      if (!versions?.has(version)) throw TEXTS.backupIncomplete;
      const backup = joinPath(destinationRoot, `ULVARA-Backup-${slug}-${version}`);
      if (disk.backups.has(backup)) throw TEXTS.backupExists;
      disk.backups.set(backup, { game: { ...record }, bytes: versions.get(version) });
      return backup;
    },

    restore_game_backup({ backupDirectory, destinationRoot }) {
      const backup = disk.backups.get(backupDirectory);
      if (!backup) throw `Backup manifest not found: ${NOT_FOUND}`;
      const { game, bytes } = backup;
      const gameFolder = joinPath(destinationRoot, game.slug);
      const versions = disk.folders.get(gameFolder) ?? new Map();
      versions.set(game.version, bytes);
      disk.folders.set(gameFolder, versions);
      return replaceRecordsOf(game.slug, placed(game, joinPath(gameFolder, game.version)));
    },

    register_existing_game({ slug, title, version, installDir, executablePath }) {
      checkIdentifiers(slug, version);
      const folder = disk.outside.get(installDir.replace(/\/+$/, ''));
      if (!folder) throw `Could not find selected game folder: ${NOT_FOUND}`;
      const holder = [...disk.outside].find(([path, { files }]) => files.some((file) => joinPath(path, file) === executablePath));
      if (!holder) throw `Could not find selected executable: ${NOT_FOUND}`;
      const relative = executablePath.slice(installDir.replace(/\/+$/, '').length);
      if (holder[1] !== folder || !/\.exe$/i.test(executablePath)) throw TEXTS.chooseExecutable;
      const gameFolder = joinPath(disk.installRoot, slug);
      const versions = disk.folders.get(gameFolder) ?? new Map();
      if (versions.has(version)) throw TEXTS.alreadyPresent;
      versions.set(version, folder.bytes);
      disk.folders.set(gameFolder, versions);
      const target = joinPath(gameFolder, version);
      return replaceRecordsOf(slug, { slug, name: title.trim().slice(0, 120), version, installDir: target, executablePath: target + relative });
    },

    uninstall_game({ slug, version }) {
      checkIdentifiers(slug, version);
      const record = recordOf(slug, version);
      if (versionsOf(record) === null) throw TEXTS.folderGone;
      disk.folders.delete(parentOf(record.installDir));
      state.installed = state.installed.filter((game) => game.slug !== slug);
      return state.installed.map((game) => ({ ...game }));
    },
  };
}

export function controls(state) {
  const disk = () => state.library;
  const gameFolderOf = (slug) => parentOf(state.installed.find((game) => game.slug === slug).installDir);
  return {
    /** @param {Array<Record<string, string>>} games */
    setInstalled(games) { state.installed = games.map((game) => ({ ...game })); },
    installed: () => state.installed.map((game) => ({ ...game })),
    // The version folders of an installed game, with their sizes in bytes.
    setVersionFolders(slug, sizes) { disk().folders.set(gameFolderOf(slug), new Map(Object.entries(sizes))); },
    versionFolders: (slug) => {
      const versions = disk().folders.get(gameFolderOf(slug));
      return versions ? Object.fromEntries(versions) : versions;
    },
    // The game's folder is deleted outside the launcher.
    removeGameFolder(slug) { disk().folders.set(gameFolderOf(slug), null); },
    // A folder outside the library, holding files at these relative paths.
    addOutsideFolder(path, files, bytes = DEFAULT_VERSION_BYTES) { disk().outside.set(path, { files, bytes }); },
    backups: () => [...disk().backups.keys()],
    setFreeBytes(bytes) { disk().freeBytes = bytes; },
    setInstallRoot(path) { disk().installRoot = path; },
  };
}
