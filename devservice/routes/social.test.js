import { describe, it, before, after, beforeEach } from 'node:test';
import assert from 'node:assert/strict';
import { startDevService } from '../server.js';

let dev;
before(async () => { dev = await startDevService({ controlApi: true }); });
after(async () => { await dev.close(); });
beforeEach(async () => { await fetch(`${dev.url}/__control/reset`, { method: 'POST' }); });

async function call(method, path, { token, body } = {}) {
  const headers = { 'content-type': 'application/json' };
  if (token) headers.authorization = `Bearer ${token}`;
  const reply = await fetch(dev.url + path, { method, headers, body: body === undefined ? undefined : JSON.stringify(body) });
  return { status: reply.status, json: await reply.json() };
}

async function signIn(email, password) {
  const { json } = await call('POST', '/api/auth/login', { body: { email, password } });
  return json.accessToken;
}

const control = (path, body) => call('POST', `/__control${path}`, { body });
const names = (list) => list.map((entry) => entry.username);

let player;
let publisher;
beforeEach(async () => {
  player = await signIn('player@ulvara.test', 'player-password-1');
  publisher = await signIn('publisher@ulvara.test', 'publisher-password-1');
});

describe('friends', () => {
  it('lists the seeded friend and request, and every endpoint needs a session', async () => {
    const { json } = await call('GET', '/api/auth/friends', { token: player });
    assert.deepEqual(names(json.friends), ['publisher']);
    assert.deepEqual(names(json.incoming), ['admin']);
    assert.ok(Number.isInteger(json.incoming[0].friendship_id));
    for (const [method, path] of [['GET', '/api/auth/friends'], ['POST', '/api/auth/friends/search'], ['POST', '/api/auth/friends/request'],
      ['POST', '/api/auth/friends/respond'], ['GET', '/api/users/player'], ['GET', '/api/auth/messages'], ['GET', '/api/auth/messages/2'],
      ['POST', '/api/auth/messages']]) {
      assert.equal((await call(method, path, { body: method === 'POST' ? {} : undefined })).status, 401, `${method} ${path}`);
    }
  });

  it('search matches part of a name literally, leaves out oneself and suspended or unverified accounts', async () => {
    await control('/people', { username: 'play_er' });
    await control('/people', { username: 'playXer' });
    await control('/people', { username: 'playground', banned: true });
    await control('/people', { username: 'player2', emailVerified: false });
    const search = async (username) => names((await call('POST', '/api/auth/friends/search', { token: publisher, body: { username } })).json.users);
    assert.deepEqual(await search('  play_ '), ['play_er'], 'the underscore is no wildcard');
    assert.deepEqual(await search('PLAY'), ['play_er', 'player', 'playXer']);
    assert.deepEqual(await search('layer'), ['player'], 'anywhere in the name');
    assert.deepEqual(await search('%'), []);
    assert.deepEqual(await search('publisher'), [], 'not oneself');
    for (const username of ['', '   ', 'x'.repeat(21), 5]) {
      const { status, json } = await call('POST', '/api/auth/friends/search', { token: player, body: { username } });
      assert.equal(status, 400);
      assert.equal(json.error, 'Enter 1 to 20 characters of a username.');
    }
  });

  it('refuses a request to oneself, a second one, one to friends; suspended and unverified accounts answer as unknown', async () => {
    await control('/people', { username: 'mira' });
    await control('/people', { username: 'gone', banned: true });
    await control('/people', { username: 'pending', emailVerified: false });
    const request = (token, username) => call('POST', '/api/auth/friends/request', { token, body: { username } });
    assert.equal((await request(player, 'mira')).status, 201);
    const cases = [
      [player, 'player', 400, 'You cannot send a friend request to yourself.'],
      [player, 'Mira', 409, 'You already sent @mira a friend request.'],
      [player, 'publisher', 409, 'You are already friends with @publisher.'],
      [player, 'admin', 409, '@admin already sent you a friend request. Answer it under Friend requests.'],
      [player, 'gone', 404, 'No ULVARA player has that username.'],
      [player, 'pending', 404, 'No ULVARA player has that username.'],
      [player, 'nobody', 404, 'No ULVARA player has that username.'],
      [player, '', 404, 'No ULVARA player has that username.'],
    ];
    for (const [token, username, status, error] of cases) {
      const reply = await request(token, username);
      assert.deepEqual([reply.status, reply.json.error], [status, error], username);
    }
  });

  it('accepting makes friends both ways; a second answer, a decline of a friend and another\'s request are refused', async () => {
    const { json } = await call('GET', '/api/auth/friends', { token: player });
    const id = json.incoming[0].friendship_id;
    const respond = (token, body) => call('POST', '/api/auth/friends/respond', { token, body });
    assert.equal((await respond(publisher, { friendshipId: id, action: 'accept' })).status, 404, 'not addressed to the publisher');
    assert.equal((await respond(player, { friendshipId: id, action: 'maybe' })).status, 400);
    assert.equal((await respond(player, { friendshipId: 'x', action: 'accept' })).status, 400);
    assert.equal((await respond(player, { friendshipId: String(id), action: 'accept' })).status, 200);
    assert.equal((await respond(player, { friendshipId: id, action: 'decline' })).json.error, 'This friend request is no longer waiting for an answer.');
    const after = (await call('GET', '/api/auth/friends', { token: player })).json;
    assert.deepEqual([names(after.friends), names(after.incoming)], [['admin', 'publisher'], []]);
  });

  it('a declined request disappears and may be sent again', async () => {
    const { json } = await call('GET', '/api/auth/friends', { token: player });
    await call('POST', '/api/auth/friends/respond', { token: player, body: { friendshipId: json.incoming[0].friendship_id, action: 'decline' } });
    assert.deepEqual((await call('GET', '/api/auth/friends', { token: player })).json.incoming, []);
    assert.equal((await call('POST', '/api/auth/friends/request', { token: player, body: { username: 'admin' } })).status, 201);
  });
});

describe('games and public profiles', () => {
  it('the account\'s games are the ones it owns', async () => {
    assert.deepEqual((await call('GET', '/api/auth/games', { token: player })).json.games, []);
    await call('POST', '/__control/ownership', { body: { email: 'player@ulvara.test', slug: 'moon-miner', owned: true } });
    const { games } = (await call('GET', '/api/auth/games', { token: player })).json;
    assert.deepEqual(games.map((game) => [game.slug, game.owned]), [['moon-miner', true]]);
  });

  it('answers a profile by username with its published games as the viewer sees them', async () => {
    await call('POST', '/__control/ownership', { body: { email: 'player@ulvara.test', slug: 'moon-miner', owned: true } });
    const { status, json } = await call('GET', '/api/users/PUBLISHER', { token: player });
    assert.equal(status, 200);
    assert.equal(json.profile.username, 'publisher');
    assert.deepEqual(json.games.map((game) => [game.slug, game.owned]), [['star-run', false], ['moon-miner', true]]);
    assert.deepEqual((await call('GET', '/api/users/player', { token: player })).json.games, []);
  });

  it('unknown and suspended players are not found', async () => {
    for (const name of ['banned', 'nobody', '%25']) assert.equal((await call('GET', `/api/users/${name}`, { token: player })).status, 404, name);
  });
});

describe('messages', () => {
  it('lists conversations with the last message and unread count; reading the thread marks it read', async () => {
    const list = (await call('GET', '/api/auth/messages', { token: player })).json.conversations;
    assert.equal(list.length, 1);
    const [conversation] = list;
    assert.equal(conversation.username, 'publisher');
    assert.equal(conversation.last_message, 'Great. I will send it over this week.');
    assert.equal(conversation.unread_count, 2);
    const thread = (await call('GET', `/api/auth/messages/${conversation.friend_id}`, { token: player })).json.messages;
    assert.equal(thread.length, 3);
    assert.deepEqual(thread.map((m) => m.sender_id === conversation.friend_id), [true, false, true]);
    assert.equal((await call('GET', '/api/auth/messages', { token: player })).json.conversations[0].unread_count, 0);
  });

  it('sends a trimmed message to a friend, newest conversation first', async () => {
    const { json: { user: mira } } = await control('/people', { username: 'mira' });
    await control('/friendships', { from: 'mira', to: 'player' });
    const sent = await call('POST', '/api/auth/messages', { token: player, body: { friendId: mira.id, message: '  <script>hi</script>\n' } });
    assert.equal(sent.status, 201);
    assert.equal(sent.json.message.body, '<script>hi</script>');
    const list = (await call('GET', '/api/auth/messages', { token: player })).json.conversations;
    assert.deepEqual(names(list), ['mira', 'publisher']);
  });

  it('refuses empty, too long, and messages to strangers or suspended friends', async () => {
    const { json: { user: stranger } } = await control('/people', { username: 'stranger' });
    const { json: { user: gone } } = await control('/people', { username: 'gone' });
    await control('/friendships', { from: 'gone', to: 'player' });
    await control('/users', { email: gone.email, banned: true });
    const friendId = (await call('GET', '/api/auth/messages', { token: player })).json.conversations.find((c) => c.username === 'publisher').friend_id;
    const cases = [
      [{ friendId, message: '  \n ' }, 400, 'Write a message first.'],
      [{ friendId, message: 'x'.repeat(2001) }, 400, 'A message can hold at most 2,000 characters.'],
      [{ friendId, message: 42 }, 400, 'Write a message first.'],
      [{ friendId: stranger.id, message: 'hi' }, 403, 'You can only message your ULVARA friends.'],
      [{ friendId: gone.id, message: 'hi' }, 403, 'This account cannot receive messages.'],
      [{ message: 'hi' }, 400, 'Choose a friend to message.'],
    ];
    for (const [body, status, error] of cases) {
      const reply = await call('POST', '/api/auth/messages', { token: player, body });
      assert.deepEqual([reply.status, reply.json.error], [status, error], JSON.stringify(body).slice(0, 60));
    }
    assert.equal((await call('POST', '/api/auth/messages', { token: player, body: { friendId, message: 'x'.repeat(2000) } })).status, 201);
    assert.equal((await call('GET', `/api/auth/messages/${stranger.id}`, { token: player })).status, 403);
  });

  it('the control endpoint injects a message that the recipient sees as unread', async () => {
    const injected = await control('/messages', { from: 'publisher@ulvara.test', to: 'player', body: 'ping' });
    assert.equal(injected.status, 201);
    const [conversation] = (await call('GET', '/api/auth/messages', { token: player })).json.conversations;
    assert.deepEqual([conversation.last_message, conversation.unread_count], ['ping', 3]);
    assert.equal((await control('/messages', { from: 'nobody', to: 'player', body: 'x' })).status, 404);
  });
});
