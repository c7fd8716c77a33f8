import test from 'node:test';
import assert from 'node:assert/strict';
import {
  cartAfterAdd, cartAfterCheckout, cartEntryFrom, cartSummary, cartEntryTexts, localCartFrom, accountCartFrom,
  cartStorageKey, createCartWriter, CART_TEXTS,
} from './cart-model.js';

const entry = (slug, price_cents = 0, currency = 'EUR') => ({ slug, title: slug, price_cents, currency, image: '' });
const euro = (amount) => new Intl.NumberFormat('en-GB', { style: 'currency', currency: 'EUR' }).format(amount);

test('an added game becomes an entry of five keys', () => {
  assert.deepEqual(
    cartEntryFrom({ slug: 's', title: '', price_cents: '1999', currency: '', screenshots: [], logo_url: 'l.png', extra: 1 }),
    { slug: 's', title: 's', price_cents: 1999, currency: 'EUR', image: 'l.png' },
  );
  assert.equal(cartEntryFrom({ slug: 's', price_cents: 'ten' }).price_cents, 0);
});

test('adding: unique slugs, never an owned game, 25 at most', () => {
  const items = [entry('a')];
  assert.equal(cartAfterAdd(items, { slug: 'a', title: 'A' }), null);
  assert.equal(cartAfterAdd(items, { slug: 'b', owned: true }), null);
  assert.equal(cartAfterAdd(items, { title: 'No slug' }), null);
  assert.deepEqual(cartAfterAdd(items, { slug: 'b', title: 'Bee' }), { items: [entry('a'), { ...entry('b'), title: 'Bee' }], notice: 'Bee added to your cart.' });
  assert.equal(cartAfterAdd(items, { slug: 'c' })?.notice, 'Game added to your cart.');
  const full = Array.from({ length: 25 }, (_, i) => entry(`g${i}`));
  assert.deepEqual(cartAfterAdd(full, { slug: 'new' }), { notice: 'Your cart can contain up to 25 games at a time.' });
});

test('reading back: objects with a text slug, 50 from the account, 25 from this PC', () => {
  const many = (count) => Array.from({ length: count }, (_, i) => ({ slug: `g${i}`, more: true }));
  assert.equal(accountCartFrom({ items: many(60) }).length, 50);
  assert.equal(localCartFrom(JSON.stringify(many(30))).length, 25);
  assert.deepEqual(accountCartFrom({ items: [{ slug: 'a', x: 1 }, { slug: 2 }, null, 'b', [{ slug: 'c' }]] }), [{ slug: 'a', x: 1 }]);
  for (const text of [null, 'not json', '{"slug":"a"}', '"a"', 'null']) assert.deepEqual(localCartFrom(text), [], String(text));
  for (const reply of [{}, { items: 'a' }, null]) assert.deepEqual(accountCartFrom(reply), []);
  assert.equal(cartStorageKey(7), 'ulvara-store-cart:7');
  assert.equal(cartStorageKey('u-1'), 'ulvara-store-cart:u-1');
  assert.equal(cartStorageKey(null), null);
  assert.equal(cartStorageKey(undefined), null);
});

test('the summary of a cart', () => {
  const mixed = cartSummary([entry('free'), entry('p1', 1999), entry('p2', 500)], 'en-GB');
  assert.deepEqual(mixed, {
    countText: '03',
    summaryText: '3 items · 1 free to claim · 2 paid',
    subtotalText: euro(24.99),
    discountText: euro(0),
    totalText: euro(24.99),
    paymentNote: CART_TEXTS.paidNote,
    claimCaption: 'Claim free games · 1',
    claimDisabled: false,
    hasPaid: true,
    freeSlugs: ['free'],
  });
  const empty = cartSummary([], 'en-GB');
  assert.deepEqual([empty.countText, empty.summaryText, empty.totalText, empty.paymentNote, empty.claimCaption, empty.claimDisabled],
    ['00', '0 items · 0 free to claim · 0 paid', euro(0), 'Your free games are ready to be added to your library.', 'No free games to claim', true]);
  const paidOnly = cartSummary([entry('p', 100)], 'en-GB');
  assert.deepEqual([paidOnly.summaryText, paidOnly.claimDisabled], ['1 item · 0 free to claim · 1 paid', true]);
  // Two currencies are never added together: one amount each; odd prices add nothing.
  const odd = cartSummary([{ slug: 'x', price_cents: 'ten' }, entry('a', 100, 'USD'), entry('b', 250, 'EUR'), entry('n', -500)], 'en-US');
  assert.deepEqual([odd.subtotalText, odd.totalText, odd.discountText, odd.summaryText],
    ['$1.00 + €2.50', '$1.00 + €2.50', '$0.00', '4 items · 0 free to claim · 2 paid']);
  // A free game first does not set the currency of the zero discount.
  const freeFirst = cartSummary([entry('f', 0, 'USD'), entry('p', 3999, 'EUR')], 'en-US');
  assert.deepEqual([freeFirst.totalText, freeFirst.discountText], ['€39.99', '€0.00']);
  assert.deepEqual(cartEntryTexts({ slug: 'x', price_cents: 'ten' }, 'en-GB'), { title: 'x', tag: 'PAYMENT NOT AVAILABLE YET', price: 'Price unavailable', image: '' });
  assert.deepEqual(cartEntryTexts({ ...entry('f'), title: 'Free one' }, 'en-GB'), { title: 'Free one', tag: 'FREE · READY TO CLAIM', price: 'Free', image: '' });
});

test('a checkout removes what it sent from the cart as it is by then', () => {
  assert.deepEqual(cartAfterCheckout([entry('a'), entry('p', 5), entry('b'), entry('new')], ['a', 'b']).map((e) => e.slug), ['p', 'new']);
});

// A send that waits until the test lets it finish.
function controlledSend() {
  const sent = [];
  const waiting = [];
  const send = (slugs) => new Promise((resolve, reject) => {
    sent.push(slugs);
    waiting.push({ resolve, reject });
  });
  const settle = async (how = 'resolve') => {
    waiting.shift()[how](new Error('offline'));
    await new Promise((done) => setImmediate(done));
  };
  return { sent, send, settle };
}

test('cart writes: one at a time, a burst during a write becomes one write of the newest cart', async () => {
  const { sent, send, settle } = controlledSend();
  const writer = createCartWriter({ send, currentAccount: () => 1, onFailure: () => assert.fail('no failure') });
  writer.write(['a'], 1);
  await new Promise((done) => setImmediate(done));
  writer.write(['a', 'b'], 1);
  writer.write(['a', 'b', 'c'], 1);
  const last = writer.write(['b', 'c'], 1);
  await new Promise((done) => setImmediate(done));
  assert.deepEqual(sent, [['a']], 'nothing else while the first write runs');
  await settle();
  assert.deepEqual(sent, [['a'], ['b', 'c']]);
  await settle();
  await last;
  assert.equal(sent.length, 2);
});

test('cart writes: a failure is reported and later writes still run; no account, no write', async () => {
  const { sent, send, settle } = controlledSend();
  const failures = [];
  const writer = createCartWriter({ send, currentAccount: () => 1, onFailure: (error) => failures.push(error.message) });
  writer.write(['a'], 1);
  await new Promise((done) => setImmediate(done));
  await settle('reject');
  assert.deepEqual(failures, ['offline']);
  writer.write(['b'], null);
  await new Promise((done) => setImmediate(done));
  assert.deepEqual(sent, [['a']]);
  writer.write(['c'], 1);
  await new Promise((done) => setImmediate(done));
  assert.deepEqual(sent, [['a'], ['c']]);
});

test('cart writes: a write queued for an account that is no longer signed in is dropped', async () => {
  const { sent, send, settle } = controlledSend();
  let account = 1;
  const failures = [];
  const writer = createCartWriter({ send, currentAccount: () => account, onFailure: (error) => failures.push(error) });
  writer.write(['mine'], 1);
  await new Promise((done) => setImmediate(done));
  writer.write(['mine', 'more'], 1);
  account = 2;
  await settle('reject');
  assert.deepEqual(sent, [['mine']], 'the queued write for account 1 never goes out under account 2');
  assert.deepEqual(failures, [], "account 1's failure is no notice for account 2");
  writer.write(['theirs'], 2);
  await new Promise((done) => setImmediate(done));
  assert.deepEqual(sent, [['mine'], ['theirs']]);
});

test('cart reads: a read is overtaken by a write queued after it began or unfinished when it began', async () => {
  const { send, settle } = controlledSend();
  const writer = createCartWriter({ send, currentAccount: () => 1, onFailure: () => {} });
  assert.equal(writer.startRead().overtaken(), false, 'no write at all: the account cart is the page\'s');

  const before = writer.startRead();
  writer.write(['a'], 1);
  assert.equal(before.overtaken(), true, 'a write queued during the read');

  await new Promise((done) => setImmediate(done));
  const during = writer.startRead();
  await settle();
  assert.equal(during.overtaken(), true, 'the write on its way may land after the service answered the read');

  assert.equal(writer.startRead().overtaken(), false, 'every write finished: a new read is current');
  const afterFailure = writer.startRead();
  writer.write(['b'], 1);
  await new Promise((done) => setImmediate(done));
  await settle('reject');
  assert.equal(afterFailure.overtaken(), true);
  assert.equal(writer.startRead().overtaken(), false, 'a failed write is finished too');
  writer.write(['c'], null);
  assert.equal(writer.startRead().overtaken(), false, 'a write for nobody is never sent');
});
