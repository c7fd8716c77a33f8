import test from 'node:test';
import assert from 'node:assert/strict';
import {
  catalogueFromReply, filterCatalogue, noRowsText, gameAction, firstImage, metaLine, rowDescription,
  relatedGames, formatPrice, formatAmount, displayTitle, ROW_DESCRIPTION_LIMIT,
} from './catalogue-rules.js';

test('a reply gives its records with the version a download installs', () => {
  const games = catalogueFromReply({
    games: [
      { slug: 'a', build_version: '2.0.0', version: '1.0.0' },
      { slug: 'b', build_version: '', version: '1.0.0' },
      { slug: 'c', build_version: '', version: '' },
      { slug: 'd', build_version: 7, version: ['x'] },
      null, 'text', [1],
    ],
  });
  assert.deepEqual(games.map((game) => [game.slug, game.version]), [['a', '2.0.0'], ['b', '1.0.0'], ['c', null], ['d', null]]);
  for (const reply of [{}, { games: 'many' }, null, [], { games: {} }]) assert.deepEqual(catalogueFromReply(reply), []);
  const original = { slug: 'a', build_version: '1' };
  assert.notEqual(catalogueFromReply({ games: [original] })[0], original, 'records are copies');
});

test('search runs over title, genre, descriptions and languages, across neighbouring fields', () => {
  const games = [
    { slug: 'a', title: 'Ashen Crown', genre: 'rpg', short_description: 'Burned', description: 'Kingdom', languages: ['German'] },
    { slug: 'b', title: 'Tidebreaker', genre: 'Strategy', languages: 'French' },
    { slug: 'c', title: 42, genre: null, description: 'Numbers only' },
  ];
  const cases = [
    ['', ['a', 'b', 'c']],
    ['  RPG ', ['a']],
    ['crown rpg', ['a'], 'title and genre run together'],
    ['german', ['a']],
    ['french', [], 'languages that are not a list are not searched'],
    ['strat', ['b']],
    ['42', ['c']],
    ['zzz', []],
  ];
  for (const [search, expected, why] of cases) {
    assert.deepEqual(filterCatalogue(games, search).map((game) => game.slug), expected, why ?? search);
  }
  assert.equal(noRowsText([]), 'No approved games are published yet.');
  assert.equal(noRowsText(games), 'No games match your search.');
});

test('the action button: the first rule that applies wins', () => {
  const cases = [
    [{ owned: true }, { installed: true, hasNewer: true, inCart: true }, 'update', 'Update', false],
    [{ owned: false }, { installed: true, hasNewer: false, inCart: true }, 'play', 'Play', false],
    [{ owned: true }, { installed: false, hasNewer: false, inCart: true }, 'download', 'Download', false],
    [{ owned: 'yes' }, { installed: false, hasNewer: false, inCart: true }, 'in-cart', 'In cart', true],
    [{}, { installed: false, hasNewer: false, inCart: false }, 'add', 'Add to cart', false],
  ];
  for (const [record, state, kind, caption, disabled] of cases) {
    assert.deepEqual(gameAction(record, state), { kind, caption, disabled }, `${kind}`);
  }
});

test('row texts and images fall back soundly', () => {
  const cases = [
    [{}, 'Untitled game', 'Game · WINDOWS', 'An approved ULVARA release.', ''],
    [{ title: '<b>Bold</b>', genre: 'RPG', platforms: ['windows', 'linux'], description: 'Long one' }, '<b>Bold</b>', 'RPG · WINDOWS, LINUX', 'Long one', ''],
    [{ platforms: [], short_description: 'Short', description: 'Long', logo_url: 'logo.png' }, 'Untitled game', 'Game · ', 'Short', 'logo.png'],
    [{ platforms: null, screenshots: ['a.png', 'b.png'], logo_url: 'logo.png' }, 'Untitled game', 'Game · WINDOWS', 'An approved ULVARA release.', 'a.png'],
    [{ screenshots: [''], logo_url: 'logo.png', genre: 5 }, 'Untitled game', '5 · WINDOWS', 'An approved ULVARA release.', 'logo.png'],
    [{ screenshots: 'a.png', logo_url: { src: 'x' }, title: { text: 'x' } }, 'Untitled game', 'Game · WINDOWS', 'An approved ULVARA release.', ''],
  ];
  for (const [record, title, meta, description, image] of cases) {
    assert.deepEqual([displayTitle(record), metaLine(record), rowDescription(record), firstImage(record)], [title, meta, description, image], JSON.stringify(record));
  }
  const long = rowDescription({ short_description: 'word '.repeat(100000) });
  assert.equal(long.length, ROW_DESCRIPTION_LIMIT);
  assert.ok(long.endsWith('…'));
});

test('related games: same genre in any letter case, other slugs, catalogue order, four at most', () => {
  const shown = { slug: 'me', genre: 'Puzzle' };
  const games = [
    shown, { slug: 'a', genre: 'PUZZLE' }, { slug: 'b', genre: 'RPG' }, { slug: 'c', genre: 'puzzle' },
    { slug: 'd', genre: 'Puzzle' }, { slug: 'e', genre: 'pUzzle' }, { slug: 'f', genre: 'Puzzle' },
  ];
  assert.deepEqual(relatedGames(shown, games).map((game) => game.slug), ['a', 'c', 'd', 'e']);
  assert.deepEqual(relatedGames({ slug: 'x' }, games), []);
});

test('prices: free, amounts in the locale, texts as numbers, unknown codes with the amount', () => {
  const euro = (amount) => new Intl.NumberFormat('de-DE', { style: 'currency', currency: 'EUR' }).format(amount);
  const cases = [
    [{ price_cents: 0 }, 'Free'],
    [{ price_cents: '0' }, 'Free'],
    [{ price_cents: null }, 'Free'],
    [{ price_cents: '' }, 'Free'],
    [{ price_cents: 1999, currency: 'EUR' }, euro(19.99)],
    [{ price_cents: 500 }, euro(5)],
    [{ price_cents: '1999', currency: '' }, euro(19.99)],
    [{ currency: 'EUR' }, euro(0), 'no price member: the zero amount, not Free'],
    [{ price_cents: 'ten' }, 'Price unavailable'],
    [{ price_cents: 1999, currency: 'euro' }, '19,99 euro'],
    [{ price_cents: 1999, currency: '<script>' }, '19,99 <script>'],
  ];
  for (const [record, expected, why] of cases) assert.equal(formatPrice(record, 'de-DE'), expected, why ?? JSON.stringify(record));
  assert.equal(formatAmount(150000, 'JPY', 'en-US'), '¥1,500');
  assert.equal(formatAmount(1999, 'USD', 'en-US'), '$19.99');
});
