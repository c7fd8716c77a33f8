// The download side of the fake native: `install_game` downloads the package from the
// development service with the page's ticket (Range resume from the bytes it kept, the native
// texts of a refused first request and of a refused resume), streams `game-download-progress`
// events to the page, and answers like the native command; pause and cancel; the two settings
// commands with the native checks and texts; the shutdown commands, recorded instead of run.
//
//   native.downloads.settings()               // the stored settings record
//   native.downloads.shutdowns()              // ['schedule 5', 'cancel']
//   native.setWindowVisible(false)            // the window closed to the tray

const IDENTIFIER = /^[A-Za-z0-9._-]{1,80}$/;
const isIdentifier = (text) => typeof text === 'string' && IDENTIFIER.test(text) && text !== '.' && text !== '..';
const encoder = new TextEncoder();

const DEFAULT_SETTINGS = Object.freeze({
  installDirectory: null, maxDownloadMbps: null, maxConcurrentDownloads: 2, preallocateSpace: true,
  resourceSaverMode: false, shutdownAfterDownloads: false, shutdownDelayMinutes: 5,
});

const EVENT_BYTES = 256 * 1024;
const EVENT_MS = 500;

function requireText(cmd, args, key) {
  if (typeof args?.[key] !== 'string') throw `invalid args \`${key}\` for command \`${cmd}\`: expected a string`;
  return args[key];
}

function checkSettings(settings) {
  if (!settings || typeof settings !== 'object') throw 'invalid args `settings` for command `set_download_settings`: expected a DownloadSettings object';
  const { maxConcurrentDownloads: most, maxDownloadMbps: speed, shutdownDelayMinutes: delay, installDirectory: folder } = settings;
  if (!Number.isInteger(most) || most < 1 || most > 5) throw 'Choose between 1 and 5 simultaneous downloads.';
  if (speed !== null && !(Number.isFinite(speed) && speed >= 0.1 && speed <= 1000)) {
    throw 'Download speed limit must be between 0.1 and 1000 MB/s, or unlimited.';
  }
  if (!Number.isInteger(delay) || delay < 1 || delay > 180) throw 'Shutdown delay must be between 1 and 180 minutes.';
  if (folder !== null && folder.startsWith('/proc/')) throw `Could not access the installation folder: Permission denied (os error 13)`;
}

export function commands(state) {
  state.downloads = {
    settingsText: null,       // download-settings.json, null when missing
    active: new Map(),        // slug → control of the running download
    partial: new Map(),       // "slug-version" → bytes kept
    shutdowns: [],
    events: [],
    windowVisible: true,
    shutdownFails: null,
  };
  const d = state.downloads;
  const emit = (payload) => {
    d.events.push(payload);
    state.emit?.('game-download-progress', payload);
  };

  async function download(args) {
    const slug = requireText('install_game', args, 'slug');
    const title = requireText('install_game', args, 'title');
    const version = requireText('install_game', args, 'version');
    const ticket = requireText('install_game', args, 'ticket');
    if (!isIdentifier(slug) || !isIdentifier(version)) throw 'Invalid game identifier or version.';
    const ticketBytes = encoder.encode(ticket).length;
    if (ticketBytes < 1 || ticketBytes > 4096) throw 'Invalid or expired download ticket.';
    const known = state.installed.find((game) => game.slug === slug);
    if (known && known.version === version) return { ...known };
    if (d.active.has(slug)) throw 'This game is already being downloaded.';

    const key = `${slug}-${version}`;
    const control = { paused: false, cancelled: false, abort: new AbortController() };
    d.active.set(slug, control);
    let received = d.partial.get(key) ?? 0;
    let total = 0;
    try {
      const address = `${state.serviceUrl}/api/games/${encodeURIComponent(slug)}/download?ticket=${encodeURIComponent(ticket)}`;
      const response = await fetch(address, { headers: received ? { range: `bytes=${received}-` } : {}, signal: control.abort.signal });
      // A resumed request that is refused says so in the native side's own words; a 416
      // discards the kept bytes, any other status keeps them.
      if (received > 0 && response.status !== 200 && response.status !== 206) {
        const status = `${response.status} ${response.statusText}`;
        if (response.status === 416) {
          d.partial.delete(key);
          throw new Refusal(`The server could not resume this download (${status}). The partial file was discarded; retry to download it again.`);
        }
        throw new Refusal(`The server could not resume this download (${status}). The partial file was kept; retry to restart safely.`);
      }
      if (response.status !== 200 && response.status !== 206) {
        const body = (await response.text()).slice(0, 240);
        throw new Refusal(`Download server returned ${response.status} ${response.statusText}: ${body}`);
      }
      if (response.status === 200) received = 0;
      total = received + Number(response.headers.get('content-length') ?? 0);
      let sentBytes = -Infinity;
      let sentAt = 0;
      for await (const chunk of response.body) {
        received += chunk.length;
        d.partial.set(key, received);
        if (received - sentBytes >= EVENT_BYTES || Date.now() - sentAt >= EVENT_MS) {
          sentBytes = received;
          sentAt = Date.now();
          emit({ slug, status: 'Downloading', downloaded: received, total });
        }
      }
      if (control.paused || control.cancelled) throw new Error('stopped');
      d.partial.delete(key);
      const installDir = `${JSON.parse(d.settingsText ?? 'null')?.installDirectory ?? '/fake/data/games'}/${slug}/${version}`;
      const record = { slug, name: title.trim().slice(0, 120), version, installDir, executablePath: `${installDir}/game.exe` };
      state.installed = [...state.installed.filter((game) => game.slug !== slug), record];
      emit({ slug, status: 'Downloaded', downloaded: received, total });
      return { ...record };
    } catch (error) {
      if (control.ended) throw 'The launcher was closed.';
      if (control.cancelled) {
        d.partial.delete(key);
        emit({ slug, status: 'Cancelled', downloaded: received, total });
        throw 'Download cancelled.';
      }
      if (control.paused) {
        emit({ slug, status: 'Paused', downloaded: received, total });
        throw 'Download paused.';
      }
      throw error instanceof Refusal ? error.message : `Download failed: ${error?.message ?? error}`;
    } finally {
      d.active.delete(slug);
    }
  }

  return {
    install_game: download,
    pause_game_download(args) {
      const control = d.active.get(requireText('pause_game_download', args, 'slug'));
      if (!control) throw 'No active download was found.';
      control.paused = true;
      control.abort.abort();
      return null;
    },
    cancel_game_download(args) {
      const slug = requireText('cancel_game_download', args, 'slug');
      const version = requireText('cancel_game_download', args, 'version');
      if (!isIdentifier(slug) || !isIdentifier(version)) throw 'Invalid game identifier or version.';
      const control = d.active.get(slug);
      if (control) {
        control.cancelled = true;
        control.paused = false;
        control.abort.abort();
      } else {
        d.partial.delete(`${slug}-${version}`);
      }
      return null;
    },
    get_download_settings() {
      if (d.settingsText === null) return { ...DEFAULT_SETTINGS };
      try {
        return { ...DEFAULT_SETTINGS, ...JSON.parse(d.settingsText) };
      } catch (error) {
        throw `Download settings are invalid: ${error.message}`;
      }
    },
    set_download_settings(args) {
      checkSettings(args?.settings);
      d.settingsText = JSON.stringify(args.settings, null, 2);
      return args.settings;
    },
    schedule_pc_shutdown(args) {
      const delay = args?.delayMinutes;
      if (!Number.isInteger(delay) || delay < 0) throw 'invalid args `delayMinutes` for command `schedule_pc_shutdown`: expected u32';
      if (delay < 1 || delay > 180) throw 'Shutdown delay must be between 1 and 180 minutes.';
      if (d.shutdownFails) throw d.shutdownFails;
      d.shutdowns.push(`schedule ${delay}`);
      return null;
    },
    cancel_pc_shutdown() {
      if (!d.shutdowns.some((entry) => entry.startsWith('schedule')) || d.shutdowns.at(-1) === 'cancel') {
        throw 'No pending shutdown could be cancelled.';
      }
      d.shutdowns.push('cancel');
      return null;
    },
  };
}

class Refusal extends Error {}

export function operations(state) {
  return {
    'window.is_visible': () => state.downloads.windowVisible,
  };
}

export function controls(state) {
  const d = state.downloads;
  return {
    downloads: {
      settings: () => (d.settingsText === null ? null : JSON.parse(d.settingsText)),
      // download-settings.json as written by hand: any text, or null for no file.
      setSettingsText(text) { d.settingsText = text; },
      shutdowns: () => [...d.shutdowns],
      failShutdownWith(text) { d.shutdownFails = text; },
      events: () => [...d.events],
      // Bytes kept of a paused or failed download.
      partial: (slug, version) => d.partial.get(`${slug}-${version}`) ?? 0,
      active: () => [...d.active.keys()],
      // The launcher process ends: running downloads stop where they are, keeping their bytes.
      stopAll() {
        for (const control of d.active.values()) {
          control.ended = true;
          control.abort.abort();
        }
      },
    },
    setWindowVisible(visible) { d.windowVisible = visible; },
  };
}
