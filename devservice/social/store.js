// Friendships and direct messages between accounts, in the service's database. A pair of accounts
// has at most one friendship, pending (one asked the other) or accepted; conversations are the
// accepted friends with the messages between the two.
//
//   const social = createSocialStore(service.db, service.schemas, service.users);
//   social.request(me.id, other.id);          // the new pending friendship
//   social.conversations(me.id);              // what GET /api/auth/messages lists

export const MESSAGE_LIMIT = 2000;
// The newest messages of a thread that one reply carries.
export const THREAD_LENGTH = 200;
const SEARCH_RESULTS = 20;

const SCHEMA = [
  `CREATE TABLE friendships (
    id INTEGER PRIMARY KEY,
    requester_id INTEGER NOT NULL REFERENCES users (id) ON DELETE CASCADE,
    addressee_id INTEGER NOT NULL REFERENCES users (id) ON DELETE CASCADE,
    status TEXT NOT NULL CHECK (status IN ('pending', 'accepted')),
    created_at TEXT NOT NULL,
    accepted_at TEXT,
    CHECK (requester_id <> addressee_id)
  )`,
  'CREATE UNIQUE INDEX friendships_pair ON friendships (min(requester_id, addressee_id), max(requester_id, addressee_id))',
  'CREATE INDEX friendships_addressee ON friendships (addressee_id, status)',
  `CREATE TABLE messages (
    id INTEGER PRIMARY KEY,
    sender_id INTEGER NOT NULL REFERENCES users (id) ON DELETE CASCADE,
    recipient_id INTEGER NOT NULL REFERENCES users (id) ON DELETE CASCADE,
    body TEXT NOT NULL,
    created_at TEXT NOT NULL,
    read_at TEXT
  )`,
  'CREATE INDEX messages_pair ON messages (min(sender_id, recipient_id), max(sender_id, recipient_id), id)',
  'CREATE INDEX messages_unread ON messages (recipient_id, sender_id) WHERE read_at IS NULL',
];

// A small circle for ./run and the tour: the player and the publisher are friends who have
// talked, and the administrator waits for the player's answer.
const SEED_FRIENDS = [['player', 'publisher']];
const SEED_REQUESTS = [['admin', 'player']];
const SEED_MESSAGES = [
  ['publisher', 'player', 'Star Run 1.1 is in review. Want an early look once it lands?'],
  ['player', 'publisher', 'Yes please! The new level in 1.0 was great.'],
  ['publisher', 'player', 'Great. I will send it over this week.'],
];

const now = () => new Date().toISOString();

// Text for a LIKE pattern that matches itself: % _ and \ lose their meaning.
export const likeLiteral = (text) => text.replace(/[\\%_]/g, (char) => `\\${char}`);

export function createSocialStore(db, schemas, users) {
  const idOf = (username) => users.byUsername(username)?.id;

  function seed() {
    for (const [a, b] of SEED_FRIENDS) addFriendship(idOf(a), idOf(b), 'accepted');
    for (const [a, b] of SEED_REQUESTS) addFriendship(idOf(a), idOf(b), 'pending');
    for (const [from, to, body] of SEED_MESSAGES) addMessage(idOf(from), idOf(to), body);
  }

  schemas.define('social', { steps: SCHEMA, tables: ['friendships', 'messages'], seed });

  const insertFriendship = db.prepare(`INSERT INTO friendships (requester_id, addressee_id, status, created_at, accepted_at)
    VALUES (?, ?, ?, ?, ?)`);
  const selectBetween = db.prepare(`SELECT * FROM friendships
    WHERE min(requester_id, addressee_id) = min(@a, @b) AND max(requester_id, addressee_id) = max(@a, @b)`);
  const selectById = db.prepare('SELECT * FROM friendships WHERE id = ?');
  const acceptById = db.prepare("UPDATE friendships SET status = 'accepted', accepted_at = ? WHERE id = ? AND status = 'pending'");
  const deleteById = db.prepare("DELETE FROM friendships WHERE id = ? AND status = 'pending'");
  const selectFriends = db.prepare(`SELECT f.id AS friendship_id, u.id, u.username, u.avatar_url, f.accepted_at
    FROM friendships f JOIN users u ON u.id = CASE WHEN f.requester_id = @me THEN f.addressee_id ELSE f.requester_id END
    WHERE f.status = 'accepted' AND (f.requester_id = @me OR f.addressee_id = @me)
    ORDER BY u.username COLLATE NOCASE`);
  const selectIncoming = db.prepare(`SELECT f.id AS friendship_id, u.id, u.username, u.avatar_url, f.created_at
    FROM friendships f JOIN users u ON u.id = f.requester_id
    WHERE f.status = 'pending' AND f.addressee_id = ? ORDER BY f.id`);
  const selectOutgoing = db.prepare(`SELECT f.id AS friendship_id, u.id, u.username, u.avatar_url, f.created_at
    FROM friendships f JOIN users u ON u.id = f.addressee_id
    WHERE f.status = 'pending' AND f.requester_id = ? ORDER BY f.id`);
  // Exact name first, then names that start with the text, then the rest, alphabetically.
  const selectMatches = db.prepare(`SELECT id, username, avatar_url FROM users
    WHERE username LIKE @anywhere ESCAPE '\\' AND id <> @me AND banned = 0 AND email_verified = 1
    ORDER BY username = @exact COLLATE NOCASE DESC, username LIKE @start ESCAPE '\\' DESC, username COLLATE NOCASE
    LIMIT ${SEARCH_RESULTS}`);

  const insertMessage = db.prepare('INSERT INTO messages (sender_id, recipient_id, body, created_at) VALUES (?, ?, ?, ?)');
  const selectMessage = db.prepare('SELECT id, sender_id, recipient_id, body, created_at FROM messages WHERE id = ?');
  const selectThread = db.prepare(`SELECT * FROM (
      SELECT id, sender_id, recipient_id, body, created_at FROM messages
      WHERE min(sender_id, recipient_id) = min(@a, @b) AND max(sender_id, recipient_id) = max(@a, @b)
      ORDER BY id DESC LIMIT ${THREAD_LENGTH}
    ) ORDER BY id`);
  const markRead = db.prepare('UPDATE messages SET read_at = ? WHERE recipient_id = ? AND sender_id = ? AND read_at IS NULL');
  const selectConversations = db.prepare(`WITH friends AS (
      SELECT CASE WHEN requester_id = @me THEN addressee_id ELSE requester_id END AS friend_id
      FROM friendships WHERE status = 'accepted' AND (requester_id = @me OR addressee_id = @me)
    ), latest AS (
      SELECT f.friend_id, (SELECT m.id FROM messages m
        WHERE min(m.sender_id, m.recipient_id) = min(@me, f.friend_id) AND max(m.sender_id, m.recipient_id) = max(@me, f.friend_id)
        ORDER BY m.id DESC LIMIT 1) AS message_id
      FROM friends f
    )
    SELECT u.id AS friend_id, u.username, u.avatar_url,
      coalesce(m.body, '') AS last_message, m.created_at AS last_message_at,
      (SELECT COUNT(*) FROM messages r WHERE r.recipient_id = @me AND r.sender_id = u.id AND r.read_at IS NULL) AS unread_count
    FROM latest l JOIN users u ON u.id = l.friend_id LEFT JOIN messages m ON m.id = l.message_id
    ORDER BY m.id IS NULL, m.id DESC, u.username COLLATE NOCASE`);

  function addFriendship(requesterId, addresseeId, status) {
    const at = now();
    const { lastInsertRowid } = insertFriendship.run(requesterId, addresseeId, status, at, status === 'accepted' ? at : null);
    return selectById.get(Number(lastInsertRowid));
  }

  function addMessage(senderId, recipientId, body) {
    const { lastInsertRowid } = insertMessage.run(senderId, recipientId, body, now());
    return selectMessage.get(Number(lastInsertRowid));
  }

  return {
    between: (a, b) => selectBetween.get({ a, b }) ?? null,
    byId: (id) => selectById.get(id) ?? null,
    areFriends: (a, b) => selectBetween.get({ a, b })?.status === 'accepted',
    request: (requesterId, addresseeId) => addFriendship(requesterId, addresseeId, 'pending'),
    befriend: (a, b) => addFriendship(a, b, 'accepted'),
    // True when the friendship was still pending.
    accept: (id) => acceptById.run(now(), id).changes === 1,
    decline: (id) => deleteById.run(id).changes === 1,
    friends: (userId) => selectFriends.all({ me: userId }),
    incoming: (userId) => selectIncoming.all(userId),
    outgoing: (userId) => selectOutgoing.all(userId),
    search(userId, text) {
      const literal = likeLiteral(text);
      return selectMatches.all({ me: userId, anywhere: `%${literal}%`, exact: text, start: `${literal}%` });
    },
    addMessage,
    // The thread between two accounts, oldest first; the friend's messages count as read now.
    thread: db.transaction((userId, friendId) => {
      markRead.run(now(), userId, friendId);
      return selectThread.all({ a: userId, b: friendId });
    }),
    conversations: (userId) => selectConversations.all({ me: userId }),
  };
}
