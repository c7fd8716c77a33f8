import { test } from 'node:test';
import assert from 'node:assert/strict';
import { checkFault, createDownloadFaults, FaultError } from './download-faults.js';

test('a fault description is checked field by field', () => {
  const refused = [
    [[], 'A fault must be an object.'],
    [{ bogus: 1 }, 'Unknown fault field bogus.'],
    [{ dropAfterBytes: -1 }, 'dropAfterBytes must be a whole number of 0 or more.'],
    [{ dropAfterBytes: 1.5 }, 'dropAfterBytes must be a whole number of 0 or more.'],
    [{ sha256: 5 }, 'sha256 must be a text.'],
    [{ ignoreRange: 'yes' }, 'ignoreRange must be true or false.'],
    [{ status: 100 }, 'status must be 200 to 599.'],
    [{ times: 0 }, 'times must be 1 or more.'],
    [{ trickleBytesPerSecond: 0 }, 'trickleBytesPerSecond must be above 0.'],
  ];
  for (const [spec, message] of refused) assert.throws(() => checkFault(spec), new FaultError(message));
  assert.deepEqual(checkFault({ slug: 'a', stallAfterBytes: 0 }), { slug: 'a', stallAfterBytes: 0 });
});

test('faults apply in order, to their game only, as many times as asked', () => {
  const faults = createDownloadFaults();
  faults.add({ slug: 'moon', status: 500 });
  faults.add({ ignoreRange: true, times: 2 });
  assert.equal(faults.take('star').ignoreRange, true);
  assert.equal(faults.take('moon').status, 500);
  assert.equal(faults.take('moon').ignoreRange, true);
  assert.equal(faults.take('star'), null);
});
