import { describe, it } from 'node:test';
import assert from 'node:assert/strict';
import { reviewMetaLine, reviewDetailLines, decisionQuestion, decisionRequest, decisionSavedText, noteMissing, DECISIONS } from './review.js';

const game = { id: 4, title: 'Star Run', publisher_email: 'p@x.test', genre: 'Puzzle', price_cents: 0 };
const release = { ...game, review_type: 'release', release_id: 9, release_version: '1.1.0', release_notes: 'Fixes' };

describe('review queue', () => {
  it('writes the meta line and the details of a card', () => {
    assert.equal(reviewMetaLine(game), 'p@x.test · Puzzle · NEW GAME · Build version unknown · Archive unavailable');
    assert.equal(reviewMetaLine({ ...release, build_version: '1.1.0', archive_name: 'b.zip', genre: '' }),
      'p@x.test · UPDATE RELEASE · 1.1.0 · b.zip');
    assert.deepEqual(reviewDetailLines(game), [
      'No description supplied.', 'Price: Free · Platform: Windows', 'Archive size: Unknown · SHA-256: Not supplied',
      'Executable: Not declared (the installation looks for it)', 'Screenshots: ',
    ]);
    assert.deepEqual(reviewDetailLines({
      ...release, short_description: 'Short', price_cents: '1999', archive_size: 1048576, sha256: 'ab', screenshots_json: '["https://a", "https://b"]',
      executable_path: 'Game/<b>Game</b>.exe',
    }), [
      'Short', 'Price: 19.99 EUR · Platform: Windows', 'Archive size: 1.0 MB · SHA-256: ab', 'Executable: Game/<b>Game</b>.exe',
      'Screenshots: https://a, https://b', 'Release notes: Fixes',
    ]);
    assert.equal(reviewDetailLines({ ...game, screenshots_json: '{"a":1}' })[4], 'Screenshots: None');
    const sizes = [[20480, '20.0 KB'], [512, '512 B'], [0, 'Unknown']];
    for (const [size, shown] of sizes) assert.equal(reviewDetailLines({ ...game, archive_size: size })[2], `Archive size: ${shown} · SHA-256: Not supplied`);
    assert.equal(reviewDetailLines({ ...game, release_notes: 'only for releases' }).length, 5);
    assert.throws(() => reviewDetailLines({ ...game, screenshots_json: '[' }), SyntaxError);
  });

  it('sends games and releases to their own paths, with the note as typed', () => {
    assert.deepEqual(decisionRequest(game, 'approved', ''), { path: '/api/admin/reviews/4/decision', body: '{"action":"approved","note":""}' });
    assert.deepEqual(decisionRequest({ ...release, release_id: 'a/b' }, 'rejected', '  why  '),
      { path: '/api/admin/releases/a%2Fb/decision', body: '{"action":"rejected","note":"  why  "}' });
    assert.equal(decisionQuestion(game, 'Approve'), "Record the decision 'Approve' for Star Run?");
    assert.equal(decisionQuestion(release, 'Reject'), "Record the decision 'Reject' for Star Run v1.1.0?");
  });

  it('tells each recorded decision with what it was about', () => {
    const told = ' The publisher has been notified by email if email delivery is configured.';
    const [approve, changes, reject] = DECISIONS;
    const cases = [
      [game, approve, `Approved Star Run.${told}`],
      [release, approve, `Approved Star Run v1.1.0.${told}`],
      [game, changes, `Requested changes to Star Run.${told}`],
      [release, reject, `Rejected Star Run v1.1.0.${told}`],
    ];
    for (const [review, decision, expected] of cases) assert.equal(decisionSavedText(review, decision), expected);
  });

  it('asks for a note before changes or a rejection only', () => {
    const [approve, changes, reject] = DECISIONS;
    assert.deepEqual([noteMissing(approve, ''), noteMissing(changes, '   '), noteMissing(reject, ''), noteMissing(reject, ' x ')],
      [false, true, true, false]);
  });
});
