// The Messages view's DOM side: draws what the messenger decides, wires the compose form, the
// refresh button and the 6-second poll.

import { access, session } from '../app/state.js';
import { accountRequest } from '../app/services.js';
import { emptyNote, element } from '../app/dom.js';
import { tellUser } from '../app/modal.js';
import { BRAND_INITIAL } from './people.js';
import { renderAvatar } from './avatar.js';
import {
  createMessenger, conversationLetter, formatMessageTime, sameId, unreadMark, isAtEnd, TEXTS, MESSAGE_POLL_MS,
} from './messenger.js';

/** @import { Conversation, MessageRecord, MessagesView } from './messenger.js' */

const byId = (/** @type {string} */ id) => document.getElementById(id);
const input = () => /** @type {HTMLTextAreaElement | null} */ (byId('messages-input'));
const sendButton = () => /** @type {HTMLButtonElement | null} */ (byId('messages-send'));

/**
 * @param {Conversation} conversation
 * @param {boolean} active
 * @param {(entry: Conversation) => void} open
 */
function conversationButton(conversation, active, open) {
  const button = element('button', active ? 'message-conversation active' : 'message-conversation');
  button.type = 'button';
  const avatar = element('span', 'message-conversation-avatar');
  renderAvatar(avatar, conversation, conversationLetter(conversation));
  const copy = element('span', 'message-conversation-copy');
  copy.append(
    element('b', '', conversation.username ?? ''),
    element('small', '', conversation.last_message ? conversation.last_message : TEXTS.noLastMessage),
  );
  const meta = element('span', 'message-conversation-meta');
  meta.append(element('small', '', formatMessageTime(conversation.last_message_at)));
  const unread = unreadMark(conversation.unread_count);
  if (unread !== null) meta.append(element('i', '', unread));
  button.append(avatar, copy, meta);
  button.addEventListener('click', () => open(conversation));
  return button;
}

/**
 * @param {MessageRecord} message
 * @param {unknown} ownId
 */
function messageRow(message, ownId) {
  const row = element('div', sameId(message.sender_id, ownId) ? 'message-bubble-row own' : 'message-bubble-row');
  const bubble = element('article', 'message-bubble');
  bubble.append(element('p', '', typeof message.body === 'string' ? message.body : ''), element('small', '', formatMessageTime(message.created_at)));
  row.append(bubble);
  return row;
}

/**
 * The header block: avatar, then a bold line over a small one.
 * @param {HTMLElement} avatar
 * @param {string} title
 * @param {string} line
 */
function fillHeader(avatar, title, line) {
  const copy = element('div');
  copy.append(element('b', '', title), element('small', '', line));
  byId('messages-thread-header')?.replaceChildren(avatar, copy);
}

/** @type {MessagesView} */
const view = {
  ready: () => Boolean(byId('messages-conversations') && byId('messages-thread') && byId('messages-thread-header')),
  showListNote: (text) => byId('messages-conversations')?.replaceChildren(emptyNote(text)),
  renderList(list, activeId, open) {
    byId('messages-conversations')?.replaceChildren(...list.map((entry) => conversationButton(entry, sameId(entry.friend_id, activeId), open)));
  },
  renderThreadHeader(conversation) {
    const avatar = element('div', 'messages-thread-avatar');
    renderAvatar(avatar, conversation, conversationLetter(conversation));
    fillHeader(avatar, conversation.username ?? '', TEXTS.friendLine);
  },
  showThreadNote: (text) => byId('messages-thread')?.replaceChildren(emptyNote(text)),
  renderMessages(messages, ownId) {
    byId('messages-thread')?.replaceChildren(...messages.map((message) => messageRow(message, ownId)));
  },
  threadScroll() {
    const thread = byId('messages-thread');
    return thread ? { scrollHeight: thread.scrollHeight, scrollTop: thread.scrollTop, clientHeight: thread.clientHeight } : { scrollHeight: 0, scrollTop: 0, clientHeight: 0 };
  },
  scrollThreadToEnd() {
    const thread = byId('messages-thread');
    if (thread) thread.scrollTop = thread.scrollHeight;
  },
  setComposeEnabled(enabled) {
    const field = input();
    const button = sendButton();
    if (field) field.disabled = !enabled;
    if (button) button.disabled = !enabled;
  },
  sendDisabled: () => sendButton()?.disabled ?? true,
  composeText: () => input()?.value ?? '',
  clearCompose() {
    const field = input();
    if (field) field.value = '';
  },
  focusCompose: () => input()?.focus(),
};

export const messenger = createMessenger({
  request: accountRequest,
  currentAccount: () => session.currentUser,
  isShown: () => access.currentView === 'messages',
  tell: (text) => tellUser(text),
  view,
});

export const loadConversations = () => messenger.loadConversations();

// Back to the view as the page starts: no list, no thread, nothing typed.
export function forgetMessages() {
  messenger.forget();
  view.showListNote(TEXTS.loading);
  fillHeader(element('div', 'messages-thread-avatar', BRAND_INITIAL), 'Select a friend', 'Your private conversations appear here.');
  view.showThreadNote('Choose a friend to start chatting.');
  view.clearCompose();
  view.setComposeEnabled(false);
}

export function wireMessages() {
  byId('messages-compose')?.addEventListener('submit', (event) => {
    event.preventDefault();
    messenger.send();
  });
  byId('messages-refresh')?.addEventListener('click', () => messenger.loadConversations());
  setInterval(() => messenger.pollTick(), MESSAGE_POLL_MS);
  followThreadEnd();
}

// A thread that shows its latest message goes on showing it when its box changes size (the
// window, the compose field): the browser keeps the distance from the top instead. A scroll that
// the new size itself brings (the web view keeping something in place) says nothing of where
// the reader was.
function followThreadEnd() {
  const thread = byId('messages-thread');
  if (!thread) return;
  let atEnd = true;
  let size = '';
  const sizeNow = () => `${thread.clientWidth}×${thread.clientHeight}`;
  thread.addEventListener('scroll', () => {
    if (sizeNow() === size) atEnd = isAtEnd(view.threadScroll());
  });
  new ResizeObserver(() => {
    size = sizeNow();
    if (atEnd) view.scrollThreadToEnd();
  }).observe(thread);
}
