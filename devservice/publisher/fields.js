// The checks of what publishers send: a game draft and the description of a build to upload.
// Each refusal is a ServiceError with the text the page shows. The archive rules are the page's
// own (ui/publisher/archive.js), so both sides refuse the same things.
//
//   const draft = draftFields(await ctx.body());
//   const build = uploadFields(await ctx.body());

import { ServiceError } from '../lib/http.js';
import {
  isVersion, hasZipName, isAcceptedSize, passesExecutablePathRule, reachesLauncherIntact, UNREADABLE_PATH_TEXT, VERSION_MAX_LENGTH,
} from '../../ui/publisher/archive.js';

export const GENRES = Object.freeze(['Action', 'Adventure', 'Casual', 'Indie', 'Platformer', 'Puzzle', 'RPG', 'Simulation', 'Strategy', 'Other']);
const REQUIREMENTS = Object.freeze({ os: 120, processor: 160, memory: 80, graphics: 160, storage: 80 });
const SHA256 = /^[0-9a-f]{64}$/;

const refuse = (message, code = 'INVALID_REQUEST') => new ServiceError(400, message, code);

// A file name with a control character (NUL, a line break, …) would not read as the name it is in
// the review queue, the logs or a saved file.
const CONTROL_CHARACTER = /[\u0000-\u001f\u007f]/;
const ARCHIVE_NAME_CONTROL = 'The archive name holds a control character. Rename the file and choose it again.';

function textField(body, key, { max, required = false, message }) {
  const value = body[key] ?? (required ? undefined : '');
  if (typeof value !== 'string' || value.length > max || (required && value.trim() === '')) throw refuse(message);
  return value;
}

function isHttpsUrl(text) {
  try {
    return new URL(text).protocol === 'https:';
  } catch {
    return false;
  }
}

// Each refusal says which rule failed: more than `cap` items, an item past `max` characters,
// or an item that is empty or fails `check`.
function textList(value, { cap, max, tooMany, tooLong, badItem = tooMany, check = () => true }) {
  if (value === undefined) return [];
  if (!Array.isArray(value) || value.length > cap) throw refuse(tooMany);
  if (value.some((item) => typeof item === 'string' && item.length > max)) throw refuse(tooLong);
  if (value.some((item) => typeof item !== 'string' || item.trim() === '' || !check(item))) throw refuse(badItem);
  return value.map((item) => item.trim());
}

// A draft as POST /api/publisher/games sends it; answers the checked fields.
export function draftFields(body) {
  const title = textField(body, 'title', { max: 80, required: true, message: 'Enter a game title of at most 80 characters.' }).trim();
  if (!GENRES.includes(body.genre)) throw refuse('Choose a genre.');
  const priceCents = body.priceCents;
  if (!Number.isSafeInteger(priceCents) || priceCents < 0 || priceCents > 50000) throw refuse('Enter a price between €0 and €500.');
  const platforms = body.platforms ?? ['windows'];
  if (!Array.isArray(platforms) || platforms.length !== 1 || platforms[0] !== 'windows') throw refuse('Builds are accepted for Windows only.');
  const logoUrl = textField(body, 'logoUrl', { max: 1000, message: 'The logo image URL must be an HTTPS address.' });
  if (logoUrl !== '' && !isHttpsUrl(logoUrl)) throw refuse('The logo image URL must be an HTTPS address.');
  const requirements = {};
  const given = body.requirements ?? {};
  if (typeof given !== 'object' || given === null || Array.isArray(given)) throw refuse('The system requirements must be texts.');
  for (const [key, max] of Object.entries(REQUIREMENTS)) {
    requirements[key] = textField(given, key, { max, message: `The ${key} requirement has at most ${max} characters.` });
  }
  let archive = null;
  if (body.archive !== undefined && body.archive !== null) {
    const { name, size, sha256 } = body.archive;
    if (typeof name !== 'string' || name.length > 255 || !Number.isSafeInteger(size) || size < 0 || typeof sha256 !== 'string' || sha256.length > 64) {
      throw refuse('The declared archive must have a name, a size and a SHA-256 fingerprint.');
    }
    if (CONTROL_CHARACTER.test(name)) throw refuse(ARCHIVE_NAME_CONTROL);
    archive = { name, size, sha256 };
  }
  return {
    title,
    genre: body.genre,
    shortDescription: textField(body, 'shortDescription', { max: 180, required: true, message: 'Enter a short description of at most 180 characters.' }),
    description: textField(body, 'description', { max: 4000, required: true, message: 'Enter a full description of at most 4,000 characters.' }),
    priceCents,
    languages: textList(body.languages, {
      cap: 10, max: 60, tooMany: 'List at most 10 languages.', tooLong: 'A language has at most 60 characters.', badItem: 'Name each language.',
    }),
    platforms,
    logoUrl,
    screenshots: textList(body.screenshots, {
      cap: 8, max: 1000, check: isHttpsUrl, tooMany: 'Screenshot URLs must be at most 8 HTTPS addresses.', tooLong: 'A screenshot URL has at most 1,000 characters.',
    }),
    requirements,
    contentNotes: textField(body, 'contentNotes', { max: 500, message: 'Content notes have at most 500 characters.' }),
    archive,
  };
}

// The build of POST /api/publisher/games/:id/uploads; answers the checked fields.
export function uploadFields(body) {
  const { name, size, version, sha256 } = body;
  if (typeof name !== 'string' || name.length > 255 || /[/\\]/.test(name) || !hasZipName(name)) throw refuse('Choose a .zip archive.', 'INVALID_ARCHIVE');
  if (CONTROL_CHARACTER.test(name)) throw refuse(ARCHIVE_NAME_CONTROL, 'INVALID_ARCHIVE');
  if (!Number.isSafeInteger(size) || !isAcceptedSize(size)) throw refuse('Archive must be within the storage multipart file limit.', 'INVALID_ARCHIVE');
  if (typeof version === 'string' && version.length > VERSION_MAX_LENGTH) {
    throw refuse(`A version has at most ${VERSION_MAX_LENGTH} characters.`, 'INVALID_VERSION');
  }
  if (typeof version !== 'string' || !isVersion(version)) throw refuse('Use a version such as 1.2.0.', 'INVALID_VERSION');
  if (typeof sha256 !== 'string' || !SHA256.test(sha256)) throw refuse('The SHA-256 fingerprint must be 64 lower-case hexadecimal digits.', 'INVALID_ARCHIVE');
  const releaseNotes = textField(body, 'releaseNotes', { max: 4000, message: 'Release notes have at most 4,000 characters.' });
  const executablePath = textField(body, 'executablePath', { max: 240, message: 'Enter a safe ZIP-relative .exe path, for example Binaries/Win64/Game.exe.' });
  if (executablePath !== '' && !passesExecutablePathRule(executablePath)) {
    throw refuse('Enter a safe ZIP-relative .exe path, for example Binaries/Win64/Game.exe.', 'INVALID_EXECUTABLE');
  }
  if (!reachesLauncherIntact(executablePath)) throw refuse(UNREADABLE_PATH_TEXT, 'INVALID_EXECUTABLE');
  return { fileName: name, size, version, sha256, releaseNotes, executablePath };
}
