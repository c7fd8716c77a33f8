import { describe, it } from 'node:test';
import assert from 'node:assert/strict';
import {
  createMessenger, unreadMark, formatMessageTime, isAtEnd, nextActive, conversationLetter, TEXTS,
} from './messenger.js';

const ME = { id: 1, username: 'player', email: 'player@ulvara.test', email_verified: true };
const ana = { friend_id: 2, username: 'ana', last_message: 'hi', unread_count: 2 };
const bo = { friend_id: 3, username: 'bo', last_message: '', unread_count: 0 };

// A request whose replies the test hands out one by one, in any order.
function scriptedService() {
  const pending = [];
  const calls = [];
  const request = (path, options = {}) => new Promise((resolve, reject) => {
    calls.push({ path, method: options.method ?? 'GET', body: options.body && JSON.parse(options.body) });
    pending.push({ path, method: options.method ?? 'GET', resolve, reject });
  });
  const settle = () => new Promise((done) => setTimeout(done, 0));
  // `newest`: the latest of the requests waiting at that path, else the earliest.
  async function answer(path, reply, method = 'GET', { newest = false } = {}) {
    const matches = (entry) => entry.path === path && entry.method === method;
    const index = newest ? pending.findLastIndex(matches) : pending.findIndex(matches);
    assert.notEqual(index, -1, `a request to ${path} is waiting (waiting: ${pending.map((p) => p.path)})`);
    const [entry] = pending.splice(index, 1);
    if (reply instanceof Error) entry.reject(reply);
    else entry.resolve(reply);
    await settle();
  }
  return { request, calls, answer, waiting: () => pending.map((entry) => entry.path), settle };
}

// The view as a record of what is on screen.
function fakeView() {
  const screen = {
    list: null, listNote: null, header: null, threadNote: null, messages: null, composeEnabled: false,
    text: '', focused: 0, scrolledToEnd: 0, scroll: { scrollHeight: 1000, scrollTop: 0, clientHeight: 300 },
  };
  /** @type {any} */
  const view = {
    ready: () => true,
    showListNote(text) { screen.listNote = text; screen.list = null; },
    renderList(list, activeId, open) { screen.list = list.map((entry) => ({ ...entry, active: entry.friend_id === activeId })); screen.listNote = null; screen.open = open; },
    renderThreadHeader(conversation) { screen.header = conversation.username; },
    showThreadNote(text) { screen.threadNote = text; screen.messages = null; },
    renderMessages(messages, ownId) { screen.messages = messages.map((m) => ({ body: m.body, own: m.sender_id === ownId })); screen.threadNote = null; },
    threadScroll: () => screen.scroll,
    scrollThreadToEnd() { screen.scrolledToEnd += 1; },
    setComposeEnabled(enabled) { screen.composeEnabled = enabled; },
    sendDisabled: () => !screen.composeEnabled,
    composeText: () => screen.text,
    clearCompose() { screen.text = ''; },
    focusCompose() { screen.focused += 1; },
  };
  return { view, screen };
}

function setup({ shown = true } = {}) {
  const service = scriptedService();
  const { view, screen } = fakeView();
  const told = [];
  const state = { account: ME, shown };
  const messenger = createMessenger({
    request: service.request,
    currentAccount: () => state.account,
    isShown: () => state.shown,
    tell: async (text) => { told.push(text); },
    view,
  });
  return { messenger, service, screen, told, state };
}

const thread = (id) => `/api/auth/messages/${id}`;

describe('conversation list', () => {
  it('an empty list shows the loading note, then the empty note, the placeholder and a closed compose', async () => {
    const { messenger, service, screen } = setup();
    const load = messenger.loadConversations();
    assert.equal(screen.listNote, TEXTS.loading);
    await service.answer('/api/auth/messages', {});
    await load;
    assert.equal(screen.listNote, TEXTS.noConversations);
    assert.equal(screen.threadNote, TEXTS.threadPlaceholder);
    assert.equal(screen.composeEnabled, false);
  });

  it('opens the first conversation, loads its thread and clears its unread count', async () => {
    const { messenger, service, screen } = setup();
    const load = messenger.loadConversations();
    await service.answer('/api/auth/messages', { conversations: [ana, bo] });
    assert.equal(screen.header, 'ana');
    assert.equal(screen.composeEnabled, true);
    await service.answer(thread(2), { messages: [{ sender_id: 1, body: 'hello' }, { sender_id: 2, body: '<b>hi</b>' }] });
    await load;
    assert.deepEqual(screen.messages, [{ body: 'hello', own: true }, { body: '<b>hi</b>', own: false }]);
    assert.deepEqual(screen.list.map((entry) => [entry.username, entry.active, entry.unread_count]), [['ana', true, 0], ['bo', false, 0]]);
  });

  it('a non-empty list stays while it reloads, and a failed reload keeps list and thread', async () => {
    const { messenger, service, screen } = setup();
    const first = messenger.loadConversations();
    await service.answer('/api/auth/messages', { conversations: [ana] });
    await service.answer(thread(2), { messages: [] });
    await first;
    assert.equal(screen.threadNote, TEXTS.sayHello('ana'));
    const again = messenger.loadConversations();
    assert.equal(screen.listNote, null, 'no loading note over a list');
    await service.answer('/api/auth/messages', new Error('Cannot connect.'));
    await again;
    assert.equal(screen.listNote, 'Cannot connect.');
    assert.equal(messenger.activeConversation.id, 2);
    assert.equal(messenger.conversationList.length, 1);
  });

  it('keeps the open conversation across reloads with fresher fields, and opens the first when it left', async () => {
    const { messenger, service } = setup();
    const open = messenger.openConversation(bo);
    await service.answer(thread(3), { messages: [] });
    await open;
    const reload = messenger.loadConversations();
    await service.answer('/api/auth/messages', { conversations: [ana, { ...bo, username: 'bo2' }] });
    await service.answer(thread(3), { messages: [] });
    await reload;
    assert.equal(messenger.activeConversation.username, 'bo2');
    const gone = messenger.loadConversations();
    await service.answer('/api/auth/messages', { conversations: [ana] });
    await service.answer(thread(2), { messages: [] });
    await gone;
    assert.equal(messenger.activeConversation.id, 2);
  });
});

describe('thread', () => {
  it('drops the reply of a conversation that is no longer open', async () => {
    const { messenger, service, screen } = setup();
    const openA = messenger.openConversation(ana);
    const openB = messenger.openConversation(bo);
    await service.answer(thread(3), { messages: [{ sender_id: 3, body: 'from bo' }] });
    await service.answer(thread(2), { messages: [{ sender_id: 2, body: 'from ana' }] });
    await Promise.all([openA, openB]);
    assert.deepEqual(screen.messages, [{ body: 'from bo', own: false }]);
    assert.equal(screen.header, 'bo');
  });

  it('a reply older than a later load of the same thread leaves that load\'s messages', async () => {
    const { messenger, service, screen } = setup();
    const open = messenger.openConversation(ana);
    await service.answer(thread(2), { messages: [{ sender_id: 2, body: 'hi' }] });
    await open;
    // A poll asks for the thread, a message goes out, and the send's own load overtakes the poll's.
    const poll = messenger.loadThread();
    const afterSend = messenger.loadThread();
    const both = [{ sender_id: 2, body: 'hi' }, { sender_id: 1, body: 'sent' }];
    await service.answer(thread(2), { messages: both }, 'GET', { newest: true });
    await service.answer(thread(2), { messages: [{ sender_id: 2, body: 'hi' }] });
    await Promise.all([poll, afterSend]);
    assert.deepEqual(screen.messages, [{ body: 'hi', own: false }, { body: 'sent', own: true }]);

    // Nor does an older load's failure cover them.
    const failing = messenger.loadThread();
    const fresh = messenger.loadThread();
    await service.answer(thread(2), { messages: both }, 'GET', { newest: true });
    await service.answer(thread(2), new Error('The service is down.'));
    await Promise.all([failing, fresh]);
    assert.deepEqual([screen.messages?.length, screen.threadNote], [2, null]);
  });

  it('drops replies that arrive after another account signed in', async () => {
    const { messenger, service, screen, state } = setup();
    const load = messenger.loadConversations();
    state.account = { ...ME, id: 9 };
    await service.answer('/api/auth/messages', { conversations: [ana] });
    await load;
    assert.equal(screen.list, null);
    assert.equal(messenger.activeConversation, null);
    assert.deepEqual(service.waiting(), []);
  });

  it('keeps replies that arrive after a profile save replaced the account record', async () => {
    const { messenger, service, screen, state } = setup();
    const load = messenger.loadConversations();
    state.account = { ...ME, username: 'renamed' };
    await service.answer('/api/auth/messages', { conversations: [ana] });
    state.account = { ...ME, username: 'renamed again' };
    await service.answer(thread(2), { messages: [{ sender_id: 2, body: 'hi' }] });
    await load;
    assert.notEqual(screen.list, null, 'the same account, under a new record');
    assert.deepEqual(screen.messages, [{ body: 'hi', own: false }]);
  });

  it('shows a failure in the thread and keeps the compose open', async () => {
    const { messenger, service, screen } = setup();
    const open = messenger.openConversation(ana);
    await service.answer(thread(2), new Error(''));
    await open;
    assert.equal(screen.threadNote, TEXTS.threadFailed);
    assert.equal(screen.composeEnabled, true);
  });

  const scrollCases = [
    { name: 'a reader at the end follows', scrollTop: 650, messages: 5, follows: true },
    { name: 'a reader 89 pixels up follows', scrollTop: 611, messages: 5, follows: true },
    { name: 'a reader 90 pixels up stays', scrollTop: 610, messages: 5, follows: false },
    { name: 'one message always shows from its end', scrollTop: 0, messages: 1, follows: true },
    { name: 'an empty thread scrolls to its end', scrollTop: 0, messages: 0, follows: true },
  ];
  for (const { name, scrollTop, messages, follows } of scrollCases) {
    it(`scroll: ${name}`, async () => {
      const { messenger, service, screen } = setup();
      screen.scroll = { scrollHeight: 1000, scrollTop, clientHeight: 300 };
      const open = messenger.openConversation(ana);
      await service.answer(thread(2), { messages: Array.from({ length: messages }, (_, i) => ({ sender_id: 2, body: `m${i}` })) });
      await open;
      assert.equal(screen.scrolledToEnd, follows ? 1 : 0);
    });
  }
});

describe('sending', () => {
  async function opened() {
    const context = setup();
    const open = context.messenger.openConversation(ana);
    await context.service.answer(thread(2), { messages: [] });
    await open;
    return context;
  }

  it('sends the trimmed text once, clears it and reloads thread and list', async () => {
    const { messenger, service, screen } = await opened();
    screen.text = '  hello there \n';
    const send = messenger.send();
    assert.equal(screen.composeEnabled, false);
    messenger.send();
    await service.answer('/api/auth/messages', { message: {} }, 'POST');
    assert.equal(screen.text, '');
    await service.answer(thread(2), { messages: [{ sender_id: 1, body: 'hello there' }] });
    await service.answer('/api/auth/messages', { conversations: [ana] });
    await service.answer(thread(2), { messages: [{ sender_id: 1, body: 'hello there' }] });
    await send;
    const posts = service.calls.filter((call) => call.method === 'POST');
    assert.deepEqual(posts.map((call) => call.body), [{ friendId: 2, message: 'hello there' }]);
    assert.equal(screen.composeEnabled, true);
  });

  it('a text of only spaces is not sent and leaves the compose enabled', async () => {
    const { messenger, service, screen } = await opened();
    screen.text = '   \n ';
    await messenger.send();
    assert.equal(service.calls.filter((call) => call.method === 'POST').length, 0);
    assert.equal(screen.composeEnabled, true);
  });

  it('a poll while a send runs does not open the compose for a second send', async () => {
    const { messenger, service, screen } = await opened();
    screen.text = 'once';
    const send = messenger.send();
    const poll = messenger.pollTick();
    await service.answer('/api/auth/messages', { conversations: [ana] });
    assert.equal(screen.composeEnabled, false, 'the poll left the compose closed');
    await messenger.send();
    await service.answer(thread(2), { messages: [] });
    await poll;
    assert.equal(service.calls.filter((call) => call.method === 'POST').length, 1);
    await service.answer('/api/auth/messages', new Error('Too long.'), 'POST');
    await send;
  });

  const refusals = [
    { name: 'its reason', error: 'A message can hold at most 2,000 characters.', told: 'A message can hold at most 2,000 characters.' },
    { name: 'the default without a reason', error: '', told: TEXTS.sendFailed },
  ];
  for (const { name, error, told: expected } of refusals) {
    it(`a refused send tells ${name} and keeps the text`, async () => {
      const { messenger, service, screen, told } = await opened();
      screen.text = 'kept';
      const send = messenger.send();
      await service.answer('/api/auth/messages', new Error(error), 'POST');
      await send;
      assert.deepEqual(told, [expected]);
      assert.equal(screen.text, 'kept');
      assert.equal(screen.composeEnabled, true);
      assert.ok(screen.focused > 0);
    });
  }
  for (const [name, reply] of [['sent', { message: {} }], ['refused', new Error('Not friends.')]]) {
    it(`a send ${name} after sign-out tells nothing and leaves the next account's compose alone`, async () => {
      const { messenger, service, screen, told, state } = await opened();
      screen.text = 'from the first account';
      const send = messenger.send();
      state.account = null;
      messenger.forget();
      screen.text = 'the next one typing';
      const focused = screen.focused;
      await service.answer('/api/auth/messages', reply, 'POST');
      await send;
      assert.deepEqual(told, []);
      assert.equal(screen.text, 'the next one typing');
      assert.equal(screen.focused, focused);
      assert.deepEqual(service.waiting(), [], 'nothing reloaded');
    });
  }
});

describe('poll', () => {
  const cases = [
    { name: 'Messages shown, signed in', shown: true, account: ME, requests: 1 },
    { name: 'another view shown', shown: false, account: ME, requests: 0 },
    { name: 'nobody signed in', shown: true, account: null, requests: 0 },
  ];
  for (const { name, shown, account, requests } of cases) {
    it(`loads only when it should: ${name}`, async () => {
      const { messenger, service, state } = setup({ shown });
      state.account = account;
      messenger.pollTick();
      await service.settle();
      assert.equal(service.calls.length, requests);
    });
  }

  it('a tick while a poll runs does nothing; after it ends the next one loads', async () => {
    const { messenger, service } = setup();
    const first = messenger.pollTick();
    messenger.pollTick();
    assert.equal(service.calls.length, 1);
    await service.answer('/api/auth/messages', new Error('offline'));
    await first;
    messenger.pollTick();
    assert.equal(service.calls.length, 2);
  });

  it('forgetting at sign-out leaves nothing of the account', async () => {
    const { messenger, service } = setup();
    const load = messenger.loadConversations();
    await service.answer('/api/auth/messages', { conversations: [ana] });
    await service.answer(thread(2), { messages: [] });
    await load;
    messenger.forget();
    assert.deepEqual(messenger.conversationList, []);
    assert.equal(messenger.activeConversation, null);
  });
});

describe('small rules', () => {
  it('unread mark', () => {
    const cases = [[0, null], [undefined, null], ['0', null], ['3', '3'], [3, '3'], [-1, null], ['x', null], [null, null]];
    for (const [value, mark] of cases) assert.equal(unreadMark(value), mark, `unread ${JSON.stringify(value)}`);
  });

  it('message time: hour and minute, empty for no date', () => {
    for (const stamp of [undefined, null, '', 'yesterday', 'not a date']) assert.equal(formatMessageTime(stamp, 'en-GB'), '', String(stamp));
    const local = new Date(2024, 4, 6, 9, 5, 42);
    assert.equal(formatMessageTime(local.toISOString(), 'en-GB'), '09:05');
  });

  it('end of the thread: closer than 90 pixels', () => {
    assert.equal(isAtEnd({ scrollHeight: 500, scrollTop: 111, clientHeight: 300 }), true);
    assert.equal(isAtEnd({ scrollHeight: 500, scrollTop: 110, clientHeight: 300 }), false);
  });

  it('the open conversation after a new list', () => {
    assert.equal(nextActive(null, []), null);
    assert.equal(nextActive({ ...ana, id: 2 }, []), null);
    assert.deepEqual(nextActive(null, [bo, ana]), { ...bo, id: 3 });
    assert.equal(nextActive({ ...ana, id: '2' }, [bo, { ...ana, unread_count: 5 }]).unread_count, 5, 'ids compare as text');
  });

  it('conversation letter', () => {
    assert.equal(conversationLetter({ username: 'élan' }), 'É');
    assert.equal(conversationLetter({}), '?');
    assert.equal(conversationLetter({ username: '' }), '?');
  });
});
