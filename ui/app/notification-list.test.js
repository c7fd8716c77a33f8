import test from 'node:test';
import assert from 'node:assert/strict';
import {
  createNotificationCenter, readStoredNotifications, noticeFields, notificationId, notificationTime,
  markerFor, bellLabel, notificationStorageKey, NOTIFICATION_LIMIT,
} from './notification-list.js';
import { memoryStorage } from '../../tests/ui/memory-storage.js';

function fixture({ stored = {}, storage = memoryStorage(stored), draws = [0.5] } = {}) {
  const warnings = [];
  let time = Date.UTC(2025, 0, 2, 3, 4, 5, 678);
  let draw = 0;
  const center = createNotificationCenter({
    storage,
    now: () => time,
    random: () => draws[draw++ % draws.length],
    warn: (...parts) => warnings.push(parts.join(' ')),
  });
  return { center, storage, warnings, tick: () => { time += 1; } };
}

const entry = (id, fields = {}) => ({ id, title: `T ${id}`, body: '', type: 'system', createdAt: '2025-01-01T00:00:00.000Z', read: false, ...fields });
const key = notificationStorageKey(7);

test('a notice takes its fields cleaned: default title, cut lengths, known types only', () => {
  const cases = [
    [{ title: 'Done', body: 'Ready', type: 'download' }, { title: 'Done', body: 'Ready', type: 'download' }],
    [{}, { title: 'ULVARA notification', body: '', type: 'system' }],
    [{ title: '', body: null, type: 'error' }, { title: 'ULVARA notification', body: '', type: 'system' }],
    [{ title: 42, body: 7, type: 'account' }, { title: '42', body: '7', type: 'account' }],
    [{ title: 'x'.repeat(200), body: 'y'.repeat(600) }, { title: 'x'.repeat(120), body: 'y'.repeat(500), type: 'system' }],
    [{ title: '<img src=x onerror=alert(1)>' }, { title: '<img src=x onerror=alert(1)>', body: '', type: 'system' }],
  ];
  for (const [given, expected] of cases) assert.deepEqual(noticeFields(given), expected, JSON.stringify(given));
});

test('ids are "n-", the time and up to six base-36 characters, unique within the list', () => {
  assert.match(notificationId(1735787045678, () => 0.5), /^n-1735787045678-[0-9a-z]{1,6}$/);
  // The random source repeats its first draw within the same millisecond.
  const { center } = fixture({ draws: [0.1, 0.1, 0.2] });
  center.useAccount(7);
  center.notify({ title: 'one' });
  center.notify({ title: 'two' });
  const ids = center.entries().map((e) => e.id);
  assert.equal(new Set(ids).size, 2);
  // Even a source that always draws the same stays unique.
  const stuck = fixture({ draws: [0.3] }).center;
  stuck.useAccount(7);
  for (let i = 0; i < 12; i += 1) stuck.notify({ title: String(i) });
  assert.equal(new Set(stuck.entries().map((e) => e.id)).size, 12);
});

test('stored lists read back: only arrays, only objects with a text id, the first 80', () => {
  const hundred = Array.from({ length: 100 }, (_, i) => entry(`n-${i}`));
  const cases = [
    ['missing', null, 0, null],
    ['not JSON', '{oops', 0, /not valid JSON/],
    ['an object', JSON.stringify({ 0: entry('a') }), 0, /not a list/],
    ['a number', '5', 0, /not a list/],
    ['mixed elements', JSON.stringify([entry('a'), null, 3, 'x', [], { id: 5 }, entry('b')]), 2, null],
    ['too long', JSON.stringify(hundred), 80, /held 100 entries; keeping the newest 80/],
  ];
  for (const [name, text, count, problem] of cases) {
    const read = readStoredNotifications(text);
    assert.equal(read.entries.length, count, name);
    if (problem) assert.match(read.problem, problem, name);
    else assert.equal(read.problem, null, name);
  }
  assert.deepEqual(readStoredNotifications(JSON.stringify(hundred)).entries.map((e) => e.id).slice(0, 2), ['n-0', 'n-1']);
});

test('tampered stored entries are brought into shape, markup kept as plain text', () => {
  const stored = [{ id: 'n-1', title: 't'.repeat(5000), body: { html: '<b>' }, type: '<script>', read: 'yes', createdAt: 3 },
    { id: 'n-2', title: '<b>bold</b>', read: true }];
  const [first, second] = readStoredNotifications(JSON.stringify(stored)).entries;
  assert.deepEqual(first, { id: 'n-1', title: 't'.repeat(120), body: '', type: 'system', createdAt: '', read: false });
  assert.equal(second.title, '<b>bold</b>');
  assert.equal(second.read, true);
});

test('each account reads and writes its own list; sign-out leaves it stored', () => {
  const { center, storage } = fixture({ stored: { [key]: JSON.stringify([entry('n-old', { read: true })]) } });
  center.useAccount(7);
  center.notify({ title: 'Star Run downloaded', type: 'download' });
  assert.deepEqual(center.entries().map((e) => e.title), ['Star Run downloaded', 'T n-old']);
  const saved = JSON.parse(storage.getItem(key));
  assert.equal(saved.length, 2);
  assert.deepEqual(saved[0], { id: saved[0].id, title: 'Star Run downloaded', body: '', type: 'download', createdAt: '2025-01-02T03:04:05.678Z', read: false });

  center.forgetAccount();
  assert.deepEqual(center.entries(), []);
  center.useAccount(8);
  assert.deepEqual(center.entries(), []);
  center.notify({ title: 'For eight' });
  assert.equal(JSON.parse(storage.getItem(key)).length, 2);
  assert.equal(JSON.parse(storage.getItem(notificationStorageKey(8))).length, 1);
});

test('notices while nobody is signed in stay in memory and are never stored', () => {
  const { center, storage } = fixture();
  center.notify({ title: 'Nobody' });
  assert.equal(center.entries().length, 1);
  assert.equal(storage.values.size, 0);
});

test('the 81st notice drops the oldest; the stored array never holds more than 80', () => {
  const { center, storage, tick } = fixture();
  center.useAccount(7);
  for (let i = 1; i <= 81; i += 1) {
    center.notify({ title: `#${i}` });
    tick();
  }
  assert.equal(center.entries().length, NOTIFICATION_LIMIT);
  assert.equal(center.entries()[0].title, '#81');
  assert.equal(center.entries().at(-1).title, '#2');
  assert.equal(JSON.parse(storage.getItem(key)).length, 80);
});

test('mark read, mark all read, dismiss and clear all change and store the list', () => {
  const { center, storage } = fixture({ stored: { [key]: JSON.stringify([entry('a'), entry('b'), entry('c')]) } });
  center.useAccount(7);
  const stored = () => JSON.parse(storage.getItem(key));
  center.markRead('b');
  assert.deepEqual(stored().map((e) => e.read), [false, true, false]);
  center.dismiss('a');
  assert.deepEqual(stored().map((e) => e.id), ['b', 'c']);
  center.markAllRead();
  assert.deepEqual(stored().map((e) => e.read), [true, true]);
  center.clearAll();
  assert.deepEqual(stored(), []);
});

test('the filter, the empty texts, the badge count and the bell label', () => {
  const { center } = fixture({ stored: { [key]: JSON.stringify([entry('a'), entry('b', { read: true }), { id: 'c' }]) } });
  center.useAccount(7);
  assert.deepEqual(center.view().shown.map((e) => e.id), ['a', 'b', 'c']);
  assert.equal(center.view().unread, 2);
  assert.equal(center.view().bellLabel, 'Notifications, 2 unread');
  center.setFilter('unread');
  assert.deepEqual(center.view().shown.map((e) => e.id), ['a', 'c']);
  center.markRead('a');
  center.markRead('c');
  assert.deepEqual(center.view(), { shown: [], emptyText: "You're all caught up.", unread: 0, bellLabel: 'Notifications' });
  center.setFilter('bogus');
  assert.equal(center.filter(), 'all');
  center.clearAll();
  assert.equal(center.view().emptyText, 'No notifications yet. Updates will appear here.');
  assert.equal(bellLabel(80), 'Notifications, 80 unread');
});

test('storage that refuses reads or writes leaves the list working in memory, with a warning', () => {
  const refusing = {
    getItem() { throw new Error('SecurityError'); },
    setItem() { throw new Error('QuotaExceededError'); },
    removeItem() {},
  };
  const { center, warnings } = fixture({ storage: refusing });
  center.useAccount(7);
  center.notify({ title: 'Kept' });
  assert.deepEqual(center.entries().map((e) => e.title), ['Kept']);
  assert.deepEqual(warnings, ['ULVARA notification storage: Error: SecurityError', 'ULVARA notification storage: Error: QuotaExceededError']);
});

test('an unreadable stored list warns once and is overwritten at the next store', () => {
  const { center, storage, warnings } = fixture({ stored: { [key]: 'not json' } });
  center.useAccount(7);
  assert.equal(warnings.length, 1);
  assert.match(warnings[0], /^ULVARA notification storage: The stored notifications are not valid JSON/);
  assert.equal(storage.getItem(key), 'not json');
  center.notify({ title: 'Fresh' });
  assert.equal(JSON.parse(storage.getItem(key)).length, 1);
});

test('markers by type and the card time, "Just now" for a date that does not read', () => {
  assert.deepEqual(['download', 'account', 'system', 'other'].map(markerFor), ['↓', '◇', '•', '•']);
  const format = (date) => date.toISOString();
  assert.equal(notificationTime('2025-01-02T03:04:05.678Z', format), '2025-01-02T03:04:05.678Z');
  for (const bad of ['', 'yesterday', undefined, 12]) assert.equal(notificationTime(bad, format), 'Just now');
});
