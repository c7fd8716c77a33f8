import { describe, it } from 'node:test';
import assert from 'node:assert/strict';
import {
  libraryEntries, filterEntries, sortEntries, countText, selectedSlugAmong, bannerAddress, statusText,
  descriptionText, actionOf, detailAction, lastPlayedText, publishedReleases, releaseCard,
} from './list.js';
import { libraryPrefsFromText } from './prefs.js';

const installedGame = (slug, name = slug, version = '1.0') => ({ slug, name, version, installDir: `/g/${slug}/${version}`, executablePath: `/g/${slug}/${version}/g.exe` });
const installedMap = (...games) => new Map(games.map((game) => [game.slug, game]));
const prefsWith = (change) => Object.assign(libraryPrefsFromText(null), change);
const slugs = (entries) => entries.map((entry) => entry.slug);

describe('the unfiltered list', () => {
  it('lists owned or installed catalogue games in catalogue order, then installed games the catalogue lacks', () => {
    const catalogue = [
      { slug: 'owned', title: 'Owned', owned: true },
      { slug: 'neither', title: 'Neither', owned: false },
      { slug: 'installed-only', title: 'Installed', owned: false },
    ];
    const installed = installedMap(installedGame('extra', ''), installedGame('installed-only'), installedGame('named', 'Named Game', '2.0'));
    const entries = libraryEntries(catalogue, installed);
    assert.deepEqual(slugs(entries), ['owned', 'installed-only', 'extra', 'named']);
    assert.deepEqual(entries[2], { slug: 'extra', title: 'extra', version: '1.0', owned: true });
    assert.deepEqual(entries[3], { slug: 'named', title: 'Named Game', version: '2.0', owned: true });
  });

  it('lists nothing for an owned game that is missing from the catalogue and not installed', () => {
    assert.deepEqual(libraryEntries([], new Map()), []);
  });
});

describe('filtering', () => {
  const entries = [
    { slug: 'star-run', title: 'Star Run' },
    { slug: 'moon-base', title: 'Moon Base' },
    { slug: 'sun-dial', title: '' },
  ];
  const installed = installedMap(installedGame('star-run'));
  const base = { favorites: ['moon-base'], hidden: ['sun-dial'], collectionsForGames: { 'star-run': 'Arcade' } };
  const cases = [
    ['all leaves hidden games out', {}, ['star-run', 'moon-base']],
    ['a filter value the page does not know acts as all', { filter: 'bogus' }, ['star-run', 'moon-base']],
    ['installed', { filter: 'installed' }, ['star-run']],
    ['not installed', { filter: 'not-installed' }, ['moon-base']],
    ['favourites', { filter: 'favorites' }, ['moon-base']],
    ['hidden shows hidden games whatever their state', { filter: 'hidden' }, ['sun-dial']],
    ['a collection', { collectionFilter: 'Arcade' }, ['star-run']],
    ['a collection that no game has', { collectionFilter: 'Gone' }, []],
    ['the collection filter applies under hidden too', { filter: 'hidden', collectionFilter: 'Arcade' }, []],
    ['an empty collection filter counts as all', { collectionFilter: '' }, ['star-run', 'moon-base']],
    ['search in the title, any letter case', { search: 'STAR' }, ['star-run']],
    ['search in the slug', { search: 'moon-b' }, ['moon-base']],
    ['search of an empty title looks at the slug', { filter: 'hidden', search: 'dial' }, ['sun-dial']],
    ['search is not trimmed', { search: 'run ' }, []],
    ['search with the space that the title holds', { search: 'star r' }, ['star-run']],
  ];
  for (const [name, change, expected] of cases) {
    it(name, () => assert.deepEqual(slugs(filterEntries(entries, prefsWith({ ...base, ...change }), installed)), expected));
  }
});

describe('sorting', () => {
  const entries = [
    { slug: 'b', title: 'beta', created_at: '2024-02-01T00:00:00Z' },
    { slug: 'a', title: 'Alpha', created_at: 'not a date' },
    { slug: 'c', title: 'Ébène', created_at: '2025-01-01T00:00:00Z' },
    { slug: 'd', title: 'delta' },
  ];
  const lastPlayed = { c: 100, a: 300, d: 'yesterday' };
  const sizes = { b: 10, d: 30 };
  const cases = [
    ['title, by the locale comparison', 'title', ['a', 'b', 'd', 'c']],
    ['a sort the page does not know sorts by title', 'oldest', ['a', 'b', 'd', 'c']],
    ['title descending', 'title-desc', ['c', 'd', 'b', 'a']],
    ['recently played; never played (or not a time) last, in list order', 'recent', ['a', 'c', 'b', 'd']],
    ['recently added; missing or unreadable dates last, in list order', 'date-added', ['c', 'b', 'a', 'd']],
    ['size, larger first', 'size', ['d', 'b', 'a', 'c']],
  ];
  for (const [name, sort, expected] of cases) {
    it(name, () => {
      const sorted = sortEntries(entries, prefsWith({ sort, lastPlayed }), (slug) => sizes[slug] ?? 0);
      assert.deepEqual(slugs(sorted), expected);
    });
  }
});

it('pads the count to two digits', () => {
  assert.deepEqual([0, 7, 12, 123].map(countText), ['00', '07', '12', '123']);
});

it('keeps the selection while it is listed, else selects the first listed game', () => {
  const shown = [{ slug: 'a' }, { slug: 'b' }];
  assert.equal(selectedSlugAmong('b', shown), 'b');
  assert.equal(selectedSlugAmong('gone', shown), 'a');
  assert.equal(selectedSlugAmong(null, shown), 'a');
  assert.equal(selectedSlugAmong('a', []), null);
});

describe('the detail pane', () => {
  it('takes custom artwork first, then the record images in their order, then the first screenshot', () => {
    const prefs = prefsWith({ artwork: { a: 'https://custom' } });
    assert.equal(bannerAddress({ slug: 'a', banner_url: 'https://banner' }, prefs), 'https://custom');
    assert.equal(bannerAddress({ slug: 'b', banner_url: '', header_image: 'https://header', cover_url: 'https://cover' }, prefs), 'https://header');
    assert.equal(bannerAddress({ slug: 'b', screenshots: ['https://shot'] }, prefs), 'https://shot');
    assert.equal(bannerAddress({ slug: 'b', screenshots: 'https://shot' }, prefs), '');
  });

  it('states installation, version and update', () => {
    assert.equal(statusText(undefined, false), 'OWNED · NOT INSTALLED');
    assert.equal(statusText(installedGame('a', 'a', ''), false), 'INSTALLED · VERSION UNKNOWN');
    assert.equal(statusText(installedGame('a', 'a', '1.2'), true), 'INSTALLED · VERSION 1.2 · UPDATE AVAILABLE');
    assert.deepEqual([actionOf(true, true), actionOf(true, false), actionOf(false, false)], ['Update', 'Play', 'Download']);
  });

  it('tells a download on its way in the status line, and gives the button what a click does or no click', () => {
    const entry = (status, downloaded = 0, total = 0, extra = {}) => ({ slug: 'a', version: '2.0', status, detail: '', priority: 0, downloaded, total, forceUpdate: false, ...extra });
    const old = installedGame('a', 'a', '1.0');
    const cases = [
      ['no download', undefined, undefined, false, ['OWNED · NOT INSTALLED', 'Download', false]],
      ['queued', undefined, entry('Queued'), false, ['OWNED · QUEUED', 'Queued', true]],
      ['queued again with bytes kept', undefined, entry('Queued', 100, 400), false, ['OWNED · QUEUED · 25%', 'Queued', true]],
      ['connecting: no size yet', undefined, entry('Downloading'), false, ['OWNED · DOWNLOADING', 'Downloading…', true]],
      ['downloading, the share rounded down', undefined, entry('Downloading', 999, 1000), false, ['OWNED · DOWNLOADING · 99%', 'Downloading…', true]],
      ['a count past the size', undefined, entry('Downloading', 5000, 1000), false, ['OWNED · DOWNLOADING · 100%', 'Downloading…', true]],
      ['paused', undefined, entry('Paused', 1, 3), false, ['OWNED · PAUSED · 33%', 'Resume', false]],
      ['paused, resume asked before the run ended', undefined, entry('Paused', 1, 3, { _resumeAfterPause: true }), false, ['OWNED · PAUSED · 33%', 'Resuming…', true]],
      ['cancelling', undefined, entry('Cancelling', 1, 3), false, ['OWNED · CANCELLING', 'Cancelling…', true]],
      ['failed: the resting line, the note says why', undefined, entry('Interrupted', 1, 3), false, ['OWNED · NOT INSTALLED', 'Download', false]],
      ['cancelled', undefined, entry('Cancelled'), false, ['OWNED · NOT INSTALLED', 'Download', false]],
      ['an update queued', old, entry('Queued'), true, ['INSTALLED · VERSION 1.0 · UPDATE QUEUED', 'Queued', true]],
      ['an update downloading', old, entry('Downloading', 1, 2), true, ['INSTALLED · VERSION 1.0 · DOWNLOADING UPDATE · 50%', 'Downloading…', true]],
      ['an update paused', old, entry('Paused', 1, 2), true, ['INSTALLED · VERSION 1.0 · UPDATE PAUSED · 50%', 'Resume', false]],
      ['an update done', installedGame('a', 'a', '2.0'), entry('Updated', 2, 2), false, ['INSTALLED · VERSION 2.0', 'Play', false]],
      ['Play stays Play whatever the queue holds', old, entry('Downloading', 1, 2), false, ['INSTALLED · VERSION 1.0', 'Play', false]],
      ['a status the pane does not know', undefined, entry('toString'), false, ['OWNED · NOT INSTALLED', 'Download', false]],
    ];
    for (const [name, installed, latest, update, expected] of cases) {
      const { status, caption, disabled } = detailAction(installed, update, latest);
      assert.deepEqual([status, caption, disabled], expected, name);
    }
  });

  it('describes with the description, the short one, or the installed or owned fallback', () => {
    assert.equal(descriptionText({ slug: 'a', description: 'Long', short_description: 'Short' }, true), 'Long');
    assert.equal(descriptionText({ slug: 'a', description: '', short_description: 'Short' }, true), 'Short');
    assert.equal(descriptionText({ slug: 'a' }, true), 'Installed and ready to launch on this device.');
    assert.equal(descriptionText({ slug: 'a' }, false), 'This game belongs to your ULVARA account and can be installed on this device.');
  });

  it('shows the last-played time, or that the game was never played', () => {
    assert.equal(lastPlayedText(1000, (ms) => `at ${ms}`), 'LAST PLAYED · at 1000');
    for (const stored of [undefined, 'yesterday', NaN, 1e20]) assert.equal(lastPlayedText(stored), 'NOT PLAYED YET');
  });

  it('shows published releases only, later first, undated last, with their fallbacks', () => {
    const entry = {
      slug: 'a',
      releases: [
        { status: 'published', version: '1.0', created_at: '2024-01-01T00:00:00Z', release_notes: 'First' },
        { status: 'draft', version: '9.0', created_at: '2026-01-01T00:00:00Z' },
        { status: 'published', version: '1.2' },
        { status: 'published', version: '1.1', created_at: '2024-06-01T00:00:00Z', release_notes: '' },
      ],
    };
    const cards = publishedReleases(entry).map(releaseCard);
    assert.deepEqual(cards, [
      { meta: 'PATCH NOTES · VERSION 1.1', date: '2024-06-01T00:00:00Z', notes: 'A new game version is available.' },
      { meta: 'PATCH NOTES · VERSION 1.0', date: '2024-01-01T00:00:00Z', notes: 'First' },
      { meta: 'PATCH NOTES · VERSION 1.2', date: '', notes: 'A new game version is available.' },
    ]);
    assert.deepEqual(publishedReleases({ slug: 'a', releases: 'none' }), []);
  });
});
