import { describe, it } from 'node:test';
import assert from 'node:assert/strict';
import {
  failureOutcome, isExpiredTicketText, isPermanentNativeFailure, isPermanentRefusal, KEPT_NOTE, SPACE_ADVICE, CACHE_SPACE_ADVICE,
  lastDownloadFailure,
} from './failures.js';

describe('download failures', () => {
  it('tells the native texts that another try cannot mend from the rest, by their whole beginnings', () => {
    // Texts as the native install answers them.
    const permanent = [
      'Could not locate the Windows system directory to validate game dependencies.',
      'Could not locate the Windows system directory to validate game dependencies. Install Wine and create its prefix (scripts/setup-wine does both), or set WINDIR to a Windows folder, then download the game again.',
      'Download server returned 403 Forbidden: {"error":"Your account does not own this game."}',
      'Download server returned 404 Not Found: {"error":"This game has no package to download.","code":"NOT_FOUND"}',
      'Package integrity verification failed (SHA-256 mismatch). The downloaded file was discarded; ask the publisher to re-upload the build.',
      'The downloaded package is not a valid ZIP: invalid Zip archive: not a zip archive',
      'This package contains too many files.',
      'The package contains an unsupported symbolic link.',
      'The package contains an unsafe file path.',
      'The extracted game is larger than the 30 GB installation limit.',
      'The download exceeds the 8 GB package limit.',
      'The publisher supplied an unsafe executable path. Installation was stopped.',
      "The publisher-declared executable 'bin/game.exe' was not found in the ZIP. Ask the publisher to correct the executable path.",
      "The ZIP was extracted, but no Windows .exe was found. Ask the publisher to include the game's executable.",
      'The package did not produce a valid executable inside its staging folder.',
      'The game package is missing required Windows DLL dependencies: KERNEL32.dll, msvcrt.dll. The installation was stopped to avoid marking an incomplete game as installed. Ask the publisher to include these DLLs or document the required official runtime.',
      'Could not inspect Windows executable dependencies: the file has no MZ signature',
      'The server did not provide a valid trusted SHA-256 checksum. Installation was stopped.',
      'The server did not provide the package size. Installation was stopped.',
    ];
    const transient = [
      'Download server returned 401 Unauthorized: {"error":"The download ticket is missing, invalid or has expired."}',
      'Download server returned 4040 Odd: x',
      'Download server returned 500 Internal Server Error: The package contains an unsafe file path.',
      'Download interrupted: Could not locate the Windows system directory to validate game dependencies.',
      'Not enough free space to install this game. It needs about 1.2 GB; 0.4 GB is available.',
      'Downloaded package size mismatch: expected 5000 bytes, found 5001. Retry the download.',
      'The download ended before the full package arrived. Resume it from Downloads.',
      'This package contains too many files',
      '',
    ];
    for (const text of permanent) assert.equal(isPermanentNativeFailure(text), true, text);
    for (const text of transient) assert.equal(isPermanentNativeFailure(text), false, text);
  });

  it('tells an expired ticket by the status 401 as the native side writes it, or by the words of an expired link', () => {
    const cases = [
      ['Download server returned 401 Unauthorized: {"error":"The download ticket is missing, invalid or has expired."}', true],
      ['The server could not resume this download (401 Unauthorized). The partial file was kept; retry to restart safely.', true],
      ['Download server returned 500 Internal Server Error: The download link expired. Ask for a new one.', true],
      ['Your Ticket Expired', true],
      ['Checksum mismatch on file 401.bin', false],
      ['Package integrity verification failed (SHA-256 mismatch): expected 5f401a…', false],
      ['The server could not resume this download (416 Range Not Satisfiable). The partial file was discarded; retry to download it again.', false],
      ['Download server returned 403 Forbidden: {"error":"Your account does not own this game."}', false],
      ['', false],
    ];
    for (const [text, expired] of cases) assert.equal(isExpiredTicketText(text), expired, text);
  });

  it('a refused ticket is permanent for a missing or unowned game only', () => {
    const cases = [[{ status: 403 }, true], [{ status: 404 }, true], [{ status: 401 }, false], [{ status: 500 }, false],
      [{ code: 'NETWORK_ERROR' }, false], ['text', false], [null, false]];
    for (const [error, permanent] of cases) assert.equal(isPermanentRefusal(error), permanent, JSON.stringify(error));
  });

  it('claims a kept partial download only for a transient failure after bytes arrived', () => {
    const cases = [
      [{ text: 'Download interrupted: reset', permanent: false, downloaded: 262144 }, 'Interrupted', `Download interrupted: reset${KEPT_NOTE}`],
      [{ text: 'Download interrupted: reset', permanent: false, downloaded: 0 }, 'Interrupted', 'Download interrupted: reset'],
      [{ text: 'Download interrupted: reset', permanent: false, downloaded: undefined }, 'Interrupted', 'Download interrupted: reset'],
      [{ text: 'The package contains an unsafe file path.', permanent: true, downloaded: 5000 }, 'Failed', 'The package contains an unsafe file path.'],
      [{ text: 'The server could not resume this download (502 Bad Gateway). The partial file was kept; retry to restart safely.', permanent: false, downloaded: 10 },
        'Interrupted', 'The server could not resume this download (502 Bad Gateway). The partial file was kept; retry to restart safely.'],
      [{ text: 'Could not restart the download after an invalid Range response: reset', permanent: false, downloaded: 10 },
        'Interrupted', 'Could not restart the download after an invalid Range response: reset'],
    ];
    for (const [failure, status, detail] of cases) assert.deepEqual(failureOutcome(failure), { status, detail }, failure.text);
  });

  it('adds to a full drive what to do about it: free space there, or another install location unless it is the cache', () => {
    const cases = [
      ['Not enough free space on the installation drive. At least 40.0 MB is estimated; 30.0 MB is available.', 0, SPACE_ADVICE],
      ['Not enough free space on the selected drive. About 1.2 GB is needed for the download and installation; 500.0 MB is available.', 0, SPACE_ADVICE],
      ['Not enough free space to extract this game. It needs about 40.0 MB; 30.0 MB is available.', 1000, `${SPACE_ADVICE}${KEPT_NOTE}`],
      ['Not enough free space on the download or installation drive.', 0, SPACE_ADVICE],
      ['Not enough free space for the download cache. About 2.0 GB is needed; 1.0 GB is available.', 0, CACHE_SPACE_ADVICE],
      ['Download interrupted: Not enough free space on the installation drive.', 0, ''],
    ];
    for (const [text, downloaded, added] of cases) {
      assert.deepEqual(failureOutcome({ text, permanent: false, downloaded }), { status: 'Interrupted', detail: `${text}${added}` }, text);
    }
    assert.equal(SPACE_ADVICE, ' Free up space on that drive, or choose another install location in Settings.');
  });
});

it("tells beside a game's button the failure of its latest download only", () => {
  const entry = (slug, status, detail = '') => ({ slug, status, detail, version: '1.0.0', priority: 0, downloaded: 0, total: 0, forceUpdate: false });
  const full = `Not enough free space on /games.${SPACE_ADVICE}`;
  const cases = [
    ['no download of the game', [entry('moon-miner', 'Failed', 'x')], ''],
    ['a failed one', [entry('star-run', 'Failed', 'Download server returned 404 Not Found: gone')], 'Download failed: Download server returned 404 Not Found: gone'],
    ['an interrupted one, with its advice', [entry('star-run', 'Interrupted', full)], `Download failed: ${full}`],
    ['a new try after a failure (newest first)', [entry('star-run', 'Queued', 'Waiting in the download queue.'), entry('star-run', 'Failed', 'x')], ''],
    ['one that ended well', [entry('star-run', 'Downloaded', 'Installed · 1.0.0 · /games/star-run/1.0.0')], ''],
    ['one paused or cancelled by the user', [entry('star-run', 'Paused', 'Paused · ready to resume.'), entry('star-run', 'Cancelled', 'Download cancelled.')], ''],
  ];
  for (const [name, entries, text] of cases) assert.equal(lastDownloadFailure(entries, 'star-run'), text, name);
});
