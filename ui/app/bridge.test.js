import test from 'node:test';
import assert from 'node:assert/strict';
import { createBridge, windowTransport, RESPONSE_EVENT, APP_EVENT, UPDATER_PROGRESS_EVENT } from './bridge.js';

// A transport that records requests and lets the test play the shell.
function fakeTransport() {
  const sent = [];
  const subscribers = new Map();
  let ready = 0;
  return {
    sent,
    readyCount: () => ready,
    send: (request) => sent.push(JSON.parse(JSON.stringify(request))),
    subscribe(type, handler) {
      if (!subscribers.has(type)) subscribers.set(type, new Set());
      subscribers.get(type).add(handler);
      return () => subscribers.get(type).delete(handler);
    },
    announceReady: () => { ready += 1; },
    emit(type, detail) {
      for (const handler of [...(subscribers.get(type) ?? [])]) handler(detail);
    },
    answer(id, body) { this.emit(RESPONSE_EVENT, JSON.stringify({ id, ...body })); },
  };
}

test('invoke sends the command and resolves with the value', async () => {
  const shell = fakeTransport();
  const bridge = createBridge(shell);
  assert.equal(shell.readyCount(), 1);
  const call = bridge.invoke('get_installed_games');
  assert.deepEqual(shell.sent[0], { kind: 'invoke', cmd: 'get_installed_games', args: {}, id: 1 });
  shell.answer(1, { ok: true, value: [{ slug: 'a' }] });
  assert.deepEqual(await call, [{ slug: 'a' }]);
  assert.equal(bridge.pendingCount(), 0);
});

test('a failure rejects with the plain error text, unchanged', async () => {
  const shell = fakeTransport();
  const bridge = createBridge(shell);
  const call = bridge.invoke('launch_game', { slug: 'x' });
  shell.answer(1, { ok: false, error: 'The game files are missing. Download it again from Discover.' });
  await assert.rejects(call, (reason) => reason === 'The game files are missing. Download it again from Discover.');
});

test('answers are matched by id, in any order; stray and malformed answers are ignored', async () => {
  const shell = fakeTransport();
  const bridge = createBridge(shell);
  const first = bridge.invoke('a');
  const second = bridge.invoke('b', { n: 2 });
  shell.emit(RESPONSE_EVENT, 'not json');
  shell.emit(RESPONSE_EVENT, JSON.stringify({ id: 99, ok: true, value: 1 }));
  shell.emit(RESPONSE_EVENT, 'null');
  shell.answer(2, { ok: true, value: 'two' });
  shell.answer(1, { ok: true });
  assert.equal(await second, 'two');
  assert.equal(await first, null);
  shell.answer(2, { ok: true, value: 'again' }); // a second answer to the same id changes nothing
});

test('shell operations carry kind "op"', async () => {
  const shell = fakeTransport();
  const bridge = createBridge(shell);
  const picked = bridge.openDialog({ directory: true, title: 'Choose game installation folder' });
  assert.deepEqual(shell.sent[0], {
    kind: 'op', op: 'dialog.open', id: 1,
    args: { directory: true, multiple: false, title: 'Choose game installation folder' },
  });
  shell.answer(1, { ok: true, value: null });
  assert.equal(await picked, null);

  const visible = bridge.isWindowVisible();
  assert.equal(shell.sent[1].op, 'window.is_visible');
  shell.answer(2, { ok: true, value: true });
  assert.equal(await visible, true);
});

test('listen registers with the shell and receives only its event', async () => {
  const shell = fakeTransport();
  const bridge = createBridge(shell);
  const seen = [];
  const listening = bridge.listen('game-download-progress', (event) => seen.push(event));
  assert.deepEqual(shell.sent[0].args, { event: 'game-download-progress' });
  shell.answer(1, { ok: true, value: null });
  const stop = await listening;
  shell.emit(APP_EVENT, JSON.stringify({ event: 'game-download-progress', payload: { slug: 'a', status: 'Downloading' } }));
  shell.emit(APP_EVENT, JSON.stringify({ event: 'other', payload: 1 }));
  shell.emit(APP_EVENT, '{oops');
  assert.deepEqual(seen, [{ event: 'game-download-progress', payload: { slug: 'a', status: 'Downloading' } }]);
  stop();
  shell.emit(APP_EVENT, JSON.stringify({ event: 'game-download-progress', payload: 2 }));
  assert.equal(seen.length, 1);
});

test('a refused listen rejects and keeps no handler', async () => {
  const shell = fakeTransport();
  const bridge = createBridge(shell);
  const seen = [];
  const listening = bridge.listen('game-download-progress', (event) => seen.push(event));
  shell.answer(1, { ok: false, error: 'event.listen is not allowed' });
  await assert.rejects(listening, (reason) => reason === 'event.listen is not allowed');
  shell.emit(APP_EVENT, JSON.stringify({ event: 'game-download-progress', payload: 1 }));
  assert.equal(seen.length, 0);
});

test('desktop notification: asks, requests when not granted, then notifies', async () => {
  const shell = fakeTransport();
  const bridge = createBridge(shell);
  const sending = bridge.sendDesktopNotification({ title: 'ULVARA Launcher · Done', body: 'x' });
  await Promise.resolve();
  assert.equal(shell.sent[0].op, 'notification.is_permission_granted');
  shell.answer(1, { ok: true, value: false });
  await new Promise((r) => setImmediate(r));
  assert.equal(shell.sent[1].op, 'notification.request_permission');
  shell.answer(2, { ok: true, value: 'granted' });
  await new Promise((r) => setImmediate(r));
  assert.deepEqual(shell.sent[2], { kind: 'op', op: 'notification.notify', args: { title: 'ULVARA Launcher · Done', body: 'x' }, id: 3 });
  shell.answer(3, { ok: true, value: null });
  assert.equal(await sending, true);
});

test('desktop notification is not sent when permission is denied', async () => {
  const shell = fakeTransport();
  const bridge = createBridge(shell);
  const sending = bridge.sendDesktopNotification({ title: 't', body: 'b' });
  shell.answer(1, { ok: true, value: false });
  await new Promise((r) => setImmediate(r));
  shell.answer(2, { ok: true, value: 'denied' });
  assert.equal(await sending, false);
  assert.equal(shell.sent.length, 2);
});

test('updater: check, then download and install with progress events', async () => {
  const shell = fakeTransport();
  const bridge = createBridge(shell);
  const check = bridge.checkForUpdate();
  shell.answer(1, { ok: true, value: { version: '0.2.0', body: 'notes' } });
  assert.deepEqual(await check, { version: '0.2.0', body: 'notes' });

  const progress = [];
  const install = bridge.downloadAndInstallUpdate((event) => progress.push(event));
  shell.emit(UPDATER_PROGRESS_EVENT, JSON.stringify({ event: 'Started', data: { contentLength: 10 } }));
  shell.emit(UPDATER_PROGRESS_EVENT, JSON.stringify({ event: 'Progress', data: { chunkLength: 10 } }));
  shell.emit(APP_EVENT, JSON.stringify({ event: UPDATER_PROGRESS_EVENT, payload: { event: 'Finished' } }));
  shell.answer(2, { ok: true, value: null });
  await install;
  assert.deepEqual(progress.map((p) => p.event), ['Started', 'Progress', 'Finished']);
  shell.emit(UPDATER_PROGRESS_EVENT, JSON.stringify({ event: 'Progress', data: {} }));
  assert.equal(progress.length, 3);
});

test('a send that throws rejects the call with text', async () => {
  const shell = fakeTransport();
  shell.send = () => { throw new TypeError('Converting circular structure to JSON'); };
  const bridge = createBridge(shell);
  await assert.rejects(bridge.invoke('x'), (reason) => reason === 'Converting circular structure to JSON');
  assert.equal(bridge.pendingCount(), 0);
});

test('the window transport speaks CustomEvents with JSON text details', async () => {
  const target = new EventTarget();
  target.CustomEvent = CustomEvent;
  const requests = [];
  let readies = 0;
  target.addEventListener('ulvara-bridge-request', (event) => {
    requests.push(event.detail);
    const { id } = JSON.parse(event.detail);
    target.dispatchEvent(new CustomEvent('ulvara-bridge-response', { detail: JSON.stringify({ id, ok: true, value: 7 }) }));
  });
  target.addEventListener('ulvara-bridge-ready', () => { readies += 1; });
  const bridge = createBridge(windowTransport(target));
  assert.equal(readies, 1);
  assert.equal(await bridge.invoke('n', { a: 1 }), 7);
  assert.equal(typeof requests[0], 'string');
  assert.deepEqual(JSON.parse(requests[0]), { kind: 'invoke', cmd: 'n', args: { a: 1 }, id: 1 });
});
