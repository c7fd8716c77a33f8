import { describe, it } from 'node:test';
import assert from 'node:assert/strict';
import {
  parseListField, priceFromField, gameMetaLine, statusLabel, releaseRowTitle, releaseCanBeSubmitted, cardControls, draftObject,
  archiveReadyLine, resumableDraftId,
} from './workspace.js';

describe('publisher workspace', () => {
  it('splits list fields at line breaks and commas, keeping the first pieces', () => {
    assert.deepEqual(parseListField('English,, , Italian\r\n'), ['English', 'Italian']);
    assert.deepEqual(parseListField(''), []);
    assert.deepEqual(parseListField(undefined), []);
    const urls = Array.from({ length: 10 }, (_, i) => `https://img.example/${i}.png`);
    assert.deepEqual(parseListField(urls.join('\n'), 8), urls.slice(0, 8));
  });

  it('takes prices from 0 to 500 euros', () => {
    const cases = [['0', 0], ['19.99', 19.99], ['500', 500], ['500.01', null], ['-1', null], ['', null], ['abc', null], ['Infinity', null]];
    for (const [field, price] of cases) assert.equal(priceFromField(field), price, field);
    const fields = {
      title: '  Star Run ', genre: 'Puzzle', shortDescription: 's', description: 'd', languages: 'English, Italian', logoUrl: '',
      screenshots: '', osRequirement: 'os', processorRequirement: 'cpu', memoryRequirement: 'mem', graphicsRequirement: 'gpu',
      storageRequirement: 'disk', contentNotes: '',
    };
    assert.equal(draftObject(fields, 19.99, null).priceCents, 1999);
    assert.equal(draftObject(fields, 500, null).priceCents, 50000);
    const archive = { name: 'a.zip', size: 3, sha256: 'ff', extra: true };
    assert.deepEqual(Object.keys(draftObject(fields, 1, archive)), [
      'title', 'genre', 'shortDescription', 'description', 'priceCents', 'languages', 'platforms', 'logoUrl', 'screenshots',
      'requirements', 'contentNotes', 'archive',
    ]);
    assert.deepEqual(draftObject(fields, 1, archive).archive, { name: 'a.zip', size: 3, sha256: 'ff' });
    assert.deepEqual(draftObject(fields, 1, null).requirements, { os: 'os', processor: 'cpu', memory: 'mem', graphics: 'gpu', storage: 'disk' });
    assert.equal(draftObject(fields, 1, null).title, 'Star Run');
  });

  it('writes the lines of a card', () => {
    assert.equal(gameMetaLine({ genre: 'Puzzle', price_cents: 0, release_count: 0 }), 'Puzzle · Windows · Free · No builds uploaded');
    assert.equal(gameMetaLine({ platforms: ['windows', 'linux'], price_cents: 1999, release_count: 2, release_versions: '1.0.0, 1.1.0' }),
      'windows, linux · 19.99 EUR · 2 build(s) · 1.0.0, 1.1.0');
    assert.equal(gameMetaLine({ genre: 'RPG', price_cents: 500, release_count: 1 }), 'RPG · Windows · 5.00 EUR · 1 build(s) · ');
    assert.deepEqual([statusLabel('pending_review'), statusLabel(undefined), statusLabel('approved')], ['PENDING REVIEW', 'DRAFT', 'APPROVED']);
    assert.equal(releaseRowTitle({ version: '1.1.0', status: 'changes_requested' }), 'v1.1.0 · changes requested');
    assert.equal(releaseRowTitle({ version: '1.1.0' }), 'v1.1.0 · draft');
    // Sizes in the unit that suits them, as everywhere else in the launcher.
    const sizes = [[500, '500 B'], [20480, '20.0 KB'], [73400320, '70.0 MB'], [3 * 2 ** 30, '3.0 GB']];
    for (const [size, shown] of sizes) {
      assert.equal(archiveReadyLine({ name: 'b.zip', size, sha256: '0123456789abcdef0123456789' }),
        `b.zip · ${shown} · SHA-256 0123456789abcdef0123… · ready to upload`);
    }
  });

  it('offers submit and update controls by status and releases', () => {
    // A game not yet approved, or back from its review, always takes another build.
    const cases = [
      [{ status: 'draft', release_count: 1 }, { submit: 'button', build: 'button', update: null }],
      [{ status: 'changes_requested', release_count: '2' }, { submit: 'button', build: 'button', update: null }],
      [{ status: 'rejected', release_count: 1 }, { submit: 'button', build: 'button', update: null }],
      [{ status: 'draft', release_count: 0 }, { submit: 'hint', build: 'button', update: null }],
      [{ status: 'changes_requested', release_count: 0 }, { submit: 'hint', build: 'button', update: null }],
      [{ status: 'rejected', release_count: 0 }, { submit: null, build: 'button', update: null }],
      [{ release_count: 3 }, { submit: null, build: null, update: null }],
      [{ status: 'pending_review', release_count: 1 }, { submit: null, build: null, update: null }],
      [{ status: 'approved', releases: [{ status: 'published' }] }, { submit: null, build: null, update: 'button' }],
      [{ status: 'approved', releases: [{ status: 'processing' }, { status: 'published' }] }, { submit: null, build: null, update: 'hint' }],
      [{ status: 'approved', releases: [{ status: 'processing' }, { status: 'draft' }] }, { submit: null, build: null, update: null }],
      [{ status: 'unknown', release_count: 1 }, { submit: null, build: null, update: null }],
    ];
    for (const [game, controls] of cases) assert.deepEqual(cardControls(game), controls, JSON.stringify(game));
    const approved = { status: 'approved' };
    assert.deepEqual(['draft', 'rejected', 'processing', 'published'].map((status) => releaseCanBeSubmitted({ status }, approved)),
      [true, true, false, false]);
    assert.equal(releaseCanBeSubmitted({ status: 'draft' }, { status: 'pending_review' }), false);
  });
});

describe('resuming a draft after a reload', () => {
  const build = { title: 'Star Run', version: '1.0.0', size: 70, sha256: 'ab' };
  const record = (gameId, extra = {}) => JSON.stringify({ sessionId: 's', gameId, version: '1.0.0', fileName: 'b.zip', fileSize: 70, sha256: 'ab', ...extra });
  const drafts = [
    { id: 3, title: 'Star Run', status: 'draft', release_count: 0 },
    { id: 4, title: 'Star Run', status: 'draft', release_count: 1 },
    { id: 5, title: 'Moon Miner', status: 'draft', release_count: 0 },
    { id: 6, title: 'Star Run', status: 'pending_review', release_count: 0 },
  ];

  it('takes only an empty draft of the same title whose record names the same build', () => {
    const cases = [
      [[['ulvara-publisher-upload:3:1.0.0:70:ab:', record(3)]], 3],
      [[['ulvara-publisher-upload:3:1.0.0:70:ab:Game.exe', record(3)]], null],
      [[['ulvara-publisher-upload:3:1.0.0:70:ab:', record(3, { sha256: 'cd' })]], null],
      [[['ulvara-publisher-upload:3:1.0.0:70:ab:', record(3, { version: '1.0.1' })]], null],
      [[['ulvara-publisher-upload:4:1.0.0:70:ab:', record(4)]], null],
      [[['ulvara-publisher-upload:5:1.0.0:70:ab:', record(5)]], null],
      [[['ulvara-publisher-upload:6:1.0.0:70:ab:', record(6)]], null],
      [[['ulvara-publisher-upload:9:1.0.0:70:ab:', record(9)]], null],
      [[['ulvara-publisher-upload:x:', '{broken'], ['ulvara-publisher-upload:3:1.0.0:70:ab:', record(3)]], 3],
    ];
    for (const [records, id] of cases) assert.equal(resumableDraftId(records, drafts, build), id, JSON.stringify(records));
  });
});
