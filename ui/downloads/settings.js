// The download settings as the page reads them: defaults, an answer made safe to use, the
// queue's limit, the shutdown delay, and saves that run one after another so that no chosen
// value is lost.
//
//   const saver = createSettingsSaver({ invoke, state });
//   await saver.save({ maxConcurrentDownloads: 3 });   // { ok: true } or { ok: false, text }

/** @import { DownloadSettings, Invoke } from '../app/types.js' */

import { failureText } from '../app/errors.js';

/** @type {Readonly<DownloadSettings>} */
export const DEFAULT_DOWNLOAD_SETTINGS = Object.freeze({
  installDirectory: null,
  maxDownloadMbps: null,
  maxConcurrentDownloads: 2,
  preallocateSpace: true,
  resourceSaverMode: false,
  shutdownAfterDownloads: false,
  shutdownDelayMinutes: 5,
});

/**
 * @param {unknown} value
 * @returns {value is number}
 */
const isNumber = (value) => typeof value === 'number' && Number.isFinite(value);
/** @param {number} value */
const clamp = (value, low = 1, high = 5) => Math.min(high, Math.max(low, value));

/**
 * An answer of `get_download_settings` or `set_download_settings` as a record the native side
 * would accept back: a member of the wrong kind takes its default, a number out of range the
 * nearest allowed value. Saving another member later must not fail on a bad stored one.
 * @param {unknown} answer
 * @returns {DownloadSettings}
 */
export function normalizeDownloadSettings(answer) {
  const given = /** @type {Record<string, unknown>} */ (answer && typeof answer === 'object' ? answer : {});
  const d = DEFAULT_DOWNLOAD_SETTINGS;
  const flag = (/** @type {keyof DownloadSettings} */ key) => (typeof given[key] === 'boolean' ? given[key] : d[key]);
  // The native side answers 0 for a member missing from its file: that is the default, not 1.
  const whole = (/** @type {unknown} */ value, /** @type {number} */ fallback, /** @type {number} */ high) =>
    isNumber(value) && value !== 0 ? clamp(Math.round(value), 1, high) : fallback;
  const speed = given.maxDownloadMbps;
  return {
    installDirectory: typeof given.installDirectory === 'string' && given.installDirectory !== '' ? given.installDirectory : null,
    maxDownloadMbps: isNumber(speed) && speed > 0 ? clamp(speed, 0.1, 1000) : null,
    maxConcurrentDownloads: whole(given.maxConcurrentDownloads, d.maxConcurrentDownloads, 5),
    preallocateSpace: /** @type {boolean} */ (flag('preallocateSpace')),
    resourceSaverMode: /** @type {boolean} */ (flag('resourceSaverMode')),
    shutdownAfterDownloads: /** @type {boolean} */ (flag('shutdownAfterDownloads')),
    shutdownDelayMinutes: whole(given.shutdownDelayMinutes, d.shutdownDelayMinutes, 180),
  };
}

/**
 * How many downloads may run at once: one under the resource saver, else the setting (2 when
 * missing, zero or no number), 1 to 5.
 * @param {Partial<DownloadSettings>} settings
 */
export function concurrencyLimit(settings) {
  if (settings.resourceSaverMode === true) return 1;
  const wanted = Number(settings.maxConcurrentDownloads);
  return clamp(Number.isFinite(wanted) && wanted !== 0 ? Math.trunc(wanted) : 2);
}

// The resource saver's speed cap, in megabytes a second (the native download applies it too).
export const RESOURCE_SAVER_MBPS = 5;

/**
 * The limits in force, which the Downloads view and Settings show: under the resource saver one
 * download at a time at 5 MB/s at most, else the chosen values.
 * @param {Partial<DownloadSettings>} settings
 * @returns {{ downloads: number, speedMbps: number | null, saver: boolean }} speedMbps null: unlimited
 */
export function limitsInForce(settings) {
  const saver = settings.resourceSaverMode === true;
  const speed = settings.maxDownloadMbps;
  const chosen = typeof speed === 'number' && Number.isFinite(speed) && speed > 0 ? speed : null;
  return {
    downloads: concurrencyLimit(settings),
    speedMbps: saver ? Math.min(chosen ?? RESOURCE_SAVER_MBPS, RESOURCE_SAVER_MBPS) : chosen,
    saver,
  };
}

/**
 * Minutes before the shutdown: 5 when missing, zero or no number; 1 to 180.
 * @param {Partial<DownloadSettings>} settings
 */
export function shutdownDelay(settings) {
  const wanted = Number(settings.shutdownDelayMinutes);
  return clamp(Number.isFinite(wanted) && wanted !== 0 ? Math.round(wanted) : 5, 1, 180);
}

/**
 * The page's copy of the settings and whether the first load has answered.
 * @typedef {{ values: DownloadSettings, downloadSettingsLoaded: boolean }} SettingsState
 */

/** @returns {SettingsState} */
export function createSettingsState() {
  return { values: { ...DEFAULT_DOWNLOAD_SETTINGS }, downloadSettingsLoaded: false };
}

/**
 * @param {object} effects
 * @param {Invoke} effects.invoke
 * @param {SettingsState} effects.state
 */
export function createSettingsSaver({ invoke, state }) {
  /** @type {Promise<unknown>} */
  let chain = Promise.resolve();

  // The first load: the native record, or the defaults when it fails; loaded either way.
  async function load() {
    try {
      Object.assign(state.values, normalizeDownloadSettings(await invoke('get_download_settings')));
      return { ok: true };
    } catch (error) {
      return { ok: false, error };
    } finally {
      state.downloadSettingsLoaded = true;
    }
  }

  // Each save is sent only when the one before has answered, laid over the record that answer
  // left: a change made meanwhile keeps the earlier one, and a refused change is not carried on.
  /**
   * @param {Partial<DownloadSettings>} change
   * @returns {Promise<{ ok: true } | { ok: false, text: string }>}
   */
  function save(change) {
    const turn = chain.then(async () => {
      try {
        const answer = await invoke('set_download_settings', { settings: { ...state.values, ...change } });
        Object.assign(state.values, normalizeDownloadSettings(answer));
        return /** @type {const} */ ({ ok: true });
      } catch (error) {
        return /** @type {const} */ ({ ok: false, text: failureText(error) });
      }
    });
    chain = turn;
    return turn;
  }

  return { load, save };
}
