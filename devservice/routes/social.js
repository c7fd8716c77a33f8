// Social endpoints: friends, friend search and requests, public profiles, conversations and
// messages; and control endpoints that add people, friendships and messages for tests.

import { ServiceError, isText } from '../lib/http.js';
import { requireUser } from '../lib/auth.js';
import { publicUser } from '../lib/users.js';
import { hashPassword } from '../lib/passwords.js';
import { originOf } from '../lib/catalogue.js';
import { createSocialStore, MESSAGE_LIMIT } from '../social/store.js';

const NO_SUCH_PLAYER = () => new ServiceError(404, 'No ULVARA player has that username.', 'USER_NOT_FOUND');
const invalid = (message) => new ServiceError(400, message, 'INVALID_REQUEST');

// Suspended and unverified accounts take no part: nobody finds, befriends or messages them.
const isReachable = (user) => Boolean(user) && !user.banned && user.emailVerified;

// A whole-number id, given as a number or as its decimal text.
function idField(value, message) {
  const id = typeof value === 'string' && /^\d{1,15}$/.test(value) ? Number(value) : value;
  if (!Number.isSafeInteger(id) || id < 1) throw invalid(message);
  return id;
}

// The message text as it will be kept: trimmed, not empty, at most 2,000 characters.
export function messageText(value) {
  const text = isText(value) ? value.trim() : '';
  if (text.length === 0) throw new ServiceError(400, 'Write a message first.', 'EMPTY_MESSAGE');
  if (text.length > MESSAGE_LIMIT) throw new ServiceError(400, 'A message can hold at most 2,000 characters.', 'MESSAGE_TOO_LONG');
  return text;
}

export function register(service) {
  const { router, users, catalogue } = service;
  const social = createSocialStore(service.db, service.schemas, users);

  router.add('GET', '/api/auth/games', (ctx) => {
    const { user } = requireUser(ctx);
    return { body: { games: catalogue.ownedGames(user.id, { origin: originOf(ctx.req) }) } };
  });

  router.add('GET', '/api/auth/friends', (ctx) => {
    const { user } = requireUser(ctx);
    return { body: { friends: social.friends(user.id), incoming: social.incoming(user.id), outgoing: social.outgoing(user.id) } };
  });

  router.add('POST', '/api/auth/friends/search', async (ctx) => {
    const { user } = requireUser(ctx);
    const { username } = await ctx.body();
    const text = isText(username) ? username.trim() : '';
    if (text.length === 0 || text.length > 20) throw invalid('Enter 1 to 20 characters of a username.');
    return { body: { users: social.search(user.id, text) } };
  });

  router.add('POST', '/api/auth/friends/request', async (ctx) => {
    const { user } = requireUser(ctx);
    const name = (await ctx.body()).username;
    const other = isText(name) && name.length <= 100 ? users.byUsername(name) : null;
    // Suspended and unverified accounts answer as unknown, as their profiles and search do.
    if (!isReachable(other)) throw NO_SUCH_PLAYER();
    if (other.id === user.id) throw new ServiceError(400, 'You cannot send a friend request to yourself.', 'FRIEND_SELF');
    const existing = social.between(user.id, other.id);
    if (existing?.status === 'accepted') throw new ServiceError(409, `You are already friends with @${other.username}.`, 'ALREADY_FRIENDS');
    if (existing?.requester_id === user.id) throw new ServiceError(409, `You already sent @${other.username} a friend request.`, 'REQUEST_PENDING');
    if (existing) throw new ServiceError(409, `@${other.username} already sent you a friend request. Answer it under Friend requests.`, 'REQUEST_PENDING');
    const friendship = social.request(user.id, other.id);
    return { status: 201, body: { friendship_id: friendship.id, status: friendship.status } };
  });

  router.add('POST', '/api/auth/friends/respond', async (ctx) => {
    const { user } = requireUser(ctx);
    const body = await ctx.body();
    const id = idField(body.friendshipId, 'Choose a friend request to answer.');
    if (body.action !== 'accept' && body.action !== 'decline') throw invalid('The answer must be accept or decline.');
    const friendship = social.byId(id);
    const pendingForMe = friendship?.status === 'pending' && friendship.addressee_id === user.id;
    const answered = pendingForMe && (body.action === 'accept' ? social.accept(id) : social.decline(id));
    if (!answered) throw new ServiceError(404, 'This friend request is no longer waiting for an answer.', 'REQUEST_NOT_FOUND');
    return { body: { friendship_id: id, status: body.action === 'accept' ? 'accepted' : 'declined' } };
  });

  // The games come as the viewer's catalogue records, so that their rows show what the viewer
  // owns.
  router.add('GET', '/api/users/:username', (ctx) => {
    const { user } = requireUser(ctx);
    const other = users.byUsername(ctx.params.username);
    if (!isReachable(other)) throw NO_SUCH_PLAYER();
    const published = new Set(catalogue.publishedBy(other.id).map((game) => game.slug));
    const games = catalogue.records(user.id, { origin: originOf(ctx.req) }).filter((game) => published.has(game.slug));
    return { body: { profile: { id: other.id, username: other.username, avatar_url: other.avatarUrl, created_at: other.createdAt }, games } };
  });

  router.add('GET', '/api/auth/messages', (ctx) => {
    const { user } = requireUser(ctx);
    return { body: { conversations: social.conversations(user.id) } };
  });

  function friendOf(user, value) {
    const friendId = idField(value, 'Choose a friend to message.');
    if (!social.areFriends(user.id, friendId)) throw new ServiceError(403, 'You can only message your ULVARA friends.', 'NOT_FRIENDS');
    return users.byId(friendId);
  }

  router.add('GET', '/api/auth/messages/:friendId', (ctx) => {
    const { user } = requireUser(ctx);
    const friend = friendOf(user, ctx.params.friendId);
    return { body: { messages: social.thread(user.id, friend.id) } };
  });

  router.add('POST', '/api/auth/messages', async (ctx) => {
    const { user } = requireUser(ctx);
    const body = await ctx.body();
    const friend = friendOf(user, body.friendId);
    const text = messageText(body.message);
    if (!isReachable(friend)) throw new ServiceError(403, 'This account cannot receive messages.', 'ACCOUNT_UNAVAILABLE');
    return { status: 201, body: { message: social.addMessage(user.id, friend.id, text) } };
  });

  // ---- control ----

  // An account by e-mail address or username.
  function person(ref, role) {
    const found = isText(ref) ? users.byEmail(ref) ?? users.byUsername(ref) : null;
    if (!found) throw new ServiceError(404, `No account is "${ref}" (${role}).`, 'NOT_FOUND');
    return found;
  }

  // Body: {username, email?, avatarUrl?, banned?, emailVerified?}: an account whose username may
  // hold any text, for tests of what the page shows.
  service.control('POST', '/people', async (ctx) => {
    const body = await ctx.body();
    if (!isText(body.username) || body.username.length === 0 || body.username.length > 60) throw invalid('username must be a text of 1 to 60 characters.');
    const passwordHash = await hashPassword('person-password-1');
    const email = isText(body.email) ? body.email : `person-${users.all().length + 1}-${Date.now()}@ulvara.test`;
    let user = users.add({
      username: body.username, email, passwordHash,
      banned: body.banned === true, emailVerified: body.emailVerified !== false,
    });
    if (isText(body.avatarUrl)) user = users.update(user.id, { avatarUrl: body.avatarUrl });
    return { status: 201, body: { user: publicUser(user) } };
  });

  // Body: {from, to, status?: "accepted" | "pending"}: `from` asked `to`; accepted by default.
  service.control('POST', '/friendships', async (ctx) => {
    const body = await ctx.body();
    const from = person(body.from, 'from');
    const to = person(body.to, 'to');
    if (from.id === to.id || social.between(from.id, to.id)) throw new ServiceError(409, 'These accounts already have a friendship.', 'CONFLICT');
    const friendship = body.status === 'pending' ? social.request(from.id, to.id) : social.befriend(from.id, to.id);
    return { status: 201, body: { friendship } };
  });

  // Body: {from, to, body}: a message as if `from` had sent it, friends or not.
  service.control('POST', '/messages', async (ctx) => {
    const body = await ctx.body();
    const from = person(body.from, 'from');
    const to = person(body.to, 'to');
    return { status: 201, body: { message: social.addMessage(from.id, to.id, messageText(body.body)) } };
  });
}
