// The Messages view's decisions without the DOM: which conversation is open, when a reply is
// stale, when the thread follows new messages, the send guard and the poll. The DOM side gives a
// `MessagesView`; the service, the account and the clock come in as effects.
//
//   const messenger = createMessenger({ request: accountRequest, currentAccount, isShown, tell, view });
//   setInterval(messenger.pollTick, MESSAGE_POLL_MS);
//   await messenger.loadConversations();

import { listFrom } from './people.js';
import { messageOf } from '../app/errors.js';
import { accountIdOf } from '../app/account-scope.js';

/** @import { AccountRecord, AccountRequest } from '../app/types.js' */

export const MESSAGE_POLL_MS = 6000;
// A reader closer than this to the end of the thread follows new messages.
export const FOLLOW_DISTANCE_PX = 90;

export const TEXTS = Object.freeze({
  loading: 'Loading conversations…',
  noConversations: 'No conversations yet. Add a friend to start chatting.',
  listFailed: 'Could not load conversations.',
  threadPlaceholder: 'No conversations yet. Use Friends → Add a friend to connect with someone.',
  threadFailed: 'Could not load this conversation.',
  sendFailed: 'Message could not be sent.',
  sayHello: (/** @type {string} */ username) => `Say hello to ${username} to start the conversation.`,
  friendLine: 'ULVARA friend · Private conversation',
  noLastMessage: 'Start a conversation',
});

/**
 * One entry of GET /api/auth/messages, plus `id` (the friend's id) once it is the open one.
 * @typedef {object} Conversation
 * @property {number | string} [friend_id]
 * @property {number | string} [id]
 * @property {string} [username]
 * @property {string} [avatar_url]
 * @property {string} [last_message]
 * @property {string} [last_message_at]
 * @property {unknown} [unread_count]
 */

/**
 * One message of a thread.
 * @typedef {object} MessageRecord
 * @property {number | string} [sender_id]
 * @property {string} [body]
 * @property {string} [created_at]
 */

/**
 * What the DOM side does for the messenger. Rendering only: no decisions.
 * @typedef {object} MessagesView
 * @property {() => boolean} ready the list, thread and header are on the page
 * @property {(text: string) => void} showListNote
 * @property {(list: Conversation[], activeId: unknown, open: (entry: Conversation) => void) => void} renderList
 * @property {(conversation: Conversation) => void} renderThreadHeader
 * @property {(text: string) => void} showThreadNote
 * @property {(messages: MessageRecord[], ownId: unknown) => void} renderMessages
 * @property {() => { scrollHeight: number, scrollTop: number, clientHeight: number }} threadScroll
 * @property {() => void} scrollThreadToEnd
 * @property {(enabled: boolean) => void} setComposeEnabled
 * @property {() => boolean} sendDisabled
 * @property {() => string} composeText
 * @property {() => void} clearCompose
 * @property {() => void} focusCompose
 */

/**
 * Ids from the service may come as numbers or texts; they are the same id either way.
 * @param {unknown} a
 * @param {unknown} b
 */
export const sameId = (a, b) => a !== undefined && a !== null && b !== undefined && b !== null && String(a) === String(b);

/**
 * The unread mark's text, or null when there is nothing unread.
 * @param {unknown} value
 */
export function unreadMark(value) {
  const count = Number(value);
  return Number.isFinite(count) && count > 0 ? String(count) : null;
}

/**
 * The letter shown for a conversation without a photo: the username's first character, or "?".
 * @param {Conversation} conversation
 */
export function conversationLetter(conversation) {
  const [first] = typeof conversation.username === 'string' ? conversation.username : '';
  return first ? first.toUpperCase() : '?';
}

/**
 * Hour and minute of a time stamp in the user's conventions; empty when it is not a date.
 * @param {unknown} stamp
 * @param {string | string[]} [locales]
 */
export function formatMessageTime(stamp, locales) {
  if (stamp === undefined || stamp === null || stamp === '') return '';
  const date = new Date(/** @type {string | number} */ (stamp));
  if (Number.isNaN(date.getTime())) return '';
  return date.toLocaleTimeString(locales, { hour: '2-digit', minute: '2-digit' });
}

/** @param {{ scrollHeight: number, scrollTop: number, clientHeight: number }} scroll */
export function isAtEnd({ scrollHeight, scrollTop, clientHeight }) {
  return scrollHeight - scrollTop - clientHeight < FOLLOW_DISTANCE_PX;
}

/**
 * The open conversation after a new list: refreshed from its entry, or gone when the friend left
 * the list; then the first entry when none is open.
 * @param {Conversation | null} active
 * @param {Conversation[]} list
 * @returns {Conversation | null}
 */
export function nextActive(active, list) {
  if (active) {
    const entry = list.find((item) => sameId(item.friend_id, active.id));
    if (entry) return { ...active, ...entry, id: active.id };
  }
  return list.length > 0 ? asOpen(list[0]) : null;
}

/**
 * A list entry as the open conversation: its `id` is the friend's id.
 * @param {Conversation} entry
 * @returns {Conversation}
 */
const asOpen = (entry) => ({ ...entry, id: entry.friend_id ?? entry.id });

/**
 * @param {object} effects
 * @param {AccountRequest} effects.request
 * @param {() => AccountRecord | null} effects.currentAccount
 * @param {() => boolean} effects.isShown whether Messages is the view last asked for
 * @param {(text: string) => Promise<void>} effects.tell a report the user acknowledges
 * @param {MessagesView} effects.view
 */
export function createMessenger({ request, currentAccount, isShown, tell, view }) {
  // The same account by its id: a profile save replaces the record, not the account.
  /** @param {AccountRecord | null} account */
  const isStill = (account) => accountIdOf(currentAccount()) === accountIdOf(account);
  /** @type {Conversation[]} */
  let conversationList = [];
  /** @type {Conversation | null} */
  let activeConversation = null;
  let messagePollBusy = false;
  let sending = false;
  // Thread loads started so far: only the latest may fill the thread, since an earlier one (a
  // poll's, sent before a message went out) can be answered after it.
  let threadLoads = 0;

  function renderConversationList() {
    if (conversationList.length === 0) view.showListNote(TEXTS.noConversations);
    else view.renderList(conversationList, activeConversation?.id, openConversation);
  }

  // The compose controls follow the open conversation, except that a running send keeps them off.
  const enableCompose = () => view.setComposeEnabled(activeConversation !== null && !sending);

  async function loadConversations() {
    if (!view.ready()) return;
    const account = currentAccount();
    if (conversationList.length === 0) view.showListNote(TEXTS.loading);
    let reply;
    try {
      reply = await request('/api/auth/messages');
    } catch (error) {
      if (isStill(account)) view.showListNote(messageOf(error, TEXTS.listFailed));
      return;
    }
    if (!isStill(account)) return;
    conversationList = listFrom(reply, 'conversations');
    activeConversation = nextActive(activeConversation, conversationList);
    renderConversationList();
    if (activeConversation) {
      await loadThread();
      return;
    }
    view.showThreadNote(TEXTS.threadPlaceholder);
    enableCompose();
  }

  async function loadThread() {
    const conversation = activeConversation;
    if (!conversation || !view.ready()) return;
    const account = currentAccount();
    const id = conversation.id;
    const load = ++threadLoads;
    view.renderThreadHeader(conversation);
    enableCompose();
    const wasAtEnd = isAtEnd(view.threadScroll());
    let reply;
    try {
      reply = await request(`/api/auth/messages/${encodeURIComponent(String(id))}`);
    } catch (error) {
      if (load === threadLoads && isStill(account) && sameId(activeConversation?.id, id)) view.showThreadNote(messageOf(error, TEXTS.threadFailed));
      return;
    }
    // A later load is under way or shown, another conversation was opened meanwhile, or another
    // account signed in: not ours to show.
    if (load !== threadLoads || !isStill(account) || !sameId(activeConversation?.id, id)) return;
    const messages = listFrom(reply, 'messages');
    if (messages.length === 0) {
      view.showThreadNote(TEXTS.sayHello(conversation.username ?? ''));
    } else {
      view.renderMessages(messages, account?.id);
    }
    if (wasAtEnd || messages.length <= 1) view.scrollThreadToEnd();
    const entry = conversationList.find((item) => sameId(item.friend_id, id));
    if (entry) entry.unread_count = 0;
    renderConversationList();
  }

  /** @param {Conversation} entry */
  async function openConversation(entry) {
    activeConversation = asOpen(entry);
    renderConversationList();
    await loadThread();
    view.focusCompose();
  }

  async function send() {
    const text = view.composeText().trim();
    if (!text || !activeConversation || sending || view.sendDisabled()) return;
    const account = currentAccount();
    sending = true;
    view.setComposeEnabled(false);
    try {
      await request('/api/auth/messages', {
        method: 'POST',
        body: JSON.stringify({ friendId: activeConversation.id, message: text }),
      });
      // Signed out meanwhile: the compose and the screen belong to someone else now.
      if (!isStill(account)) return;
      view.clearCompose();
      await loadThread();
      await loadConversations();
    } catch (error) {
      if (isStill(account)) await tell(messageOf(error, TEXTS.sendFailed));
    } finally {
      sending = false;
      enableCompose();
      if (isStill(account)) view.focusCompose();
    }
  }

  // One tick of the 6-second poll: only while Messages is the view asked for and someone is
  // signed in, and never beside another poll.
  async function pollTick() {
    if (!isShown() || messagePollBusy || currentAccount() === null) return;
    messagePollBusy = true;
    try {
      await loadConversations();
    } finally {
      messagePollBusy = false;
    }
  }

  // At sign-out: nothing of this account stays in memory.
  function forget() {
    conversationList = [];
    activeConversation = null;
  }

  return {
    loadConversations,
    loadThread,
    openConversation,
    send,
    pollTick,
    forget,
    get conversationList() { return conversationList; },
    get activeConversation() { return activeConversation; },
  };
}
