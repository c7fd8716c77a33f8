// The cart's rules without the page: entries and their caps, reading the account's and this PC's
// copies, the order summary's texts, and the account-cart writer, which sends one PUT at a time,
// in order, drops a write that a newer one overtook before its turn, and drops a write queued
// for an account that is no longer signed in.
//
//   const result = cartAfterAdd(cartItems, record);    // null, {notice} or {items, notice}
//   const summary = cartSummary(cartItems);            // the view's texts and the claim button
//   const writer = createCartWriter({ send, currentAccount, onFailure });
//   writer.write(slugs, accountId);                     // settles when its turn is over
//   const read = writer.startRead();  …  read.overtaken(); // a write may be newer than the read

import { asText, displayTitle, firstImage, formatAmount, gameSlug } from './catalogue-rules.js';
import { formatTotals, totalsByCurrency } from './amounts.js';

/** @import { CartEntry, CatalogueGame } from '../app/types.js' */

export const CART_TEXTS = Object.freeze({
  full: 'Your cart can contain up to 25 games at a time.',
  added: (/** @type {string} */ title) => `${title} added to your cart.`,
  syncFailed: 'Cart saved on this PC. Account sync is temporarily unavailable.',
  empty: 'Your cart is empty. Explore Discover to find your next game.',
  freeTag: 'FREE · READY TO CLAIM',
  paidTag: 'PAYMENT NOT AVAILABLE YET',
  paidNote: 'Paid games are saved in your cart, but payment is not available yet. You can still claim free games.',
  freeNote: 'Your free games are ready to be added to your library.',
  noFreeGames: 'No free games to claim',
  claim: (/** @type {number} */ count) => `Claim free games · ${count}`,
  paidCheckout: 'Paid-game checkout is disabled until payment integration is added.',
  processing: 'Processing…',
  confirming: 'Confirming your free games with ULVARA…',
  checkoutFailed: 'Checkout could not be completed.',
  ordered: (/** @type {number} */ count, /** @type {string} */ orderId) =>
    `Order completed · ${count} free game(s) added to your ULVARA Library. Order #${orderId}`,
});

export const CART_ADD_LIMIT = 25;
export const ACCOUNT_CART_LIMIT = 50;
export const LOCAL_CART_LIMIT = 25;

/**
 * The storage key of the account's copy on this PC; none without an account id.
 * @param {unknown} accountId
 */
export function cartStorageKey(accountId) {
  const id = asText(accountId);
  return id === '' ? null : `ulvara-store-cart:${id}`;
}

/**
 * The entry the page makes when a game is added.
 * @param {CatalogueGame} record
 * @returns {CartEntry}
 */
export function cartEntryFrom(record) {
  const cents = Number(record.price_cents);
  return {
    slug: gameSlug(record),
    title: asText(record.title) || gameSlug(record),
    price_cents: Number.isFinite(cents) ? cents : 0,
    currency: asText(record.currency) || 'EUR',
    image: firstImage(record),
  };
}

/**
 * The entries of a list read back: objects with a text slug, at most `cap` of them.
 * @param {unknown} list
 * @param {number} cap
 * @returns {CartEntry[]}
 */
export function cartEntriesFrom(list, cap) {
  if (!Array.isArray(list)) return [];
  return list
    .filter((entry) => typeof entry === 'object' && entry !== null && !Array.isArray(entry) && typeof entry.slug === 'string')
    .slice(0, cap);
}

/**
 * This PC's copy from its stored text: nothing stored, text that does not parse or no list give
 * an empty cart.
 * @param {string | null} text
 */
export function localCartFrom(text) {
  if (text === null) return [];
  try {
    return cartEntriesFrom(JSON.parse(text), LOCAL_CART_LIMIT);
  } catch {
    return [];
  }
}

/**
 * The account cart of a GET /api/store/cart reply.
 * @param {unknown} reply
 */
export const accountCartFrom = (reply) => cartEntriesFrom(/** @type {{ items?: unknown } | null} */ (reply)?.items, ACCOUNT_CART_LIMIT);

/**
 * An entry's price in cents, or null when it is not a number (neither free nor paid).
 * @param {CartEntry} entry
 */
function entryCents(entry) {
  const cents = Number(entry.price_cents);
  return Number.isFinite(cents) ? cents : null;
}

/** @param {CartEntry} entry */
export const isFreeEntry = (entry) => entryCents(entry) === 0;
/** @param {CartEntry} entry */
export const isPaidEntry = (entry) => (entryCents(entry) ?? 0) > 0;

/**
 * The cart after adding a game: null when nothing changes (no slug, owned, already there);
 * only a notice when the cart is full.
 * @param {CartEntry[]} items
 * @param {CatalogueGame} record
 * @returns {{ items?: CartEntry[], notice: string } | null}
 */
export function cartAfterAdd(items, record) {
  const slug = gameSlug(record);
  if (slug === '' || record.owned === true || items.some((entry) => entry.slug === slug)) return null;
  if (items.length >= CART_ADD_LIMIT) return { notice: CART_TEXTS.full };
  return { items: [...items, cartEntryFrom(record)], notice: CART_TEXTS.added(asText(record.title) || 'Game') };
}

/**
 * What the cart view shows for these entries.
 * @param {CartEntry[]} items
 * @param {string} [locale]
 */
export function cartSummary(items, locale) {
  const free = items.filter(isFreeEntry);
  const paid = items.filter(isPaidEntry);
  // One amount per currency; the zero amounts (an empty or free cart, the discount) are told in
  // the first currency that has a price, else the first one given.
  const totals = totalsByCurrency(items);
  const currency = totals[0]?.currency ?? items.map((entry) => asText(entry.currency)).find((code) => code !== '') ?? 'EUR';
  const total = formatTotals(totals, currency, locale);
  const count = items.length;
  return {
    countText: String(count).padStart(2, '0'),
    summaryText: `${count} item${count === 1 ? '' : 's'} · ${free.length} free to claim · ${paid.length} paid`,
    subtotalText: total,
    discountText: formatAmount(0, currency, locale),
    totalText: total,
    paymentNote: paid.length > 0 ? CART_TEXTS.paidNote : CART_TEXTS.freeNote,
    claimCaption: free.length > 0 ? CART_TEXTS.claim(free.length) : CART_TEXTS.noFreeGames,
    claimDisabled: free.length === 0,
    hasPaid: paid.length > 0,
    freeSlugs: free.map((entry) => entry.slug),
  };
}

/**
 * One entry's row texts: the tag under the title and the price.
 * @param {CartEntry} entry
 * @param {string} [locale]
 */
export function cartEntryTexts(entry, locale) {
  const free = isFreeEntry(entry);
  const cents = entryCents(entry);
  let price = 'Free';
  if (!free) price = cents === null ? 'Price unavailable' : formatAmount(cents, entry.currency, locale);
  return {
    title: asText(entry.title) || entry.slug,
    tag: free ? CART_TEXTS.freeTag : CART_TEXTS.paidTag,
    price,
    image: asText(entry.image),
  };
}

/**
 * The cart after a checkout of `sent` succeeded: every entry with a sent slug leaves it.
 * @param {CartEntry[]} items
 * @param {string[]} sent
 */
export const cartAfterCheckout = (items, sent) => items.filter((entry) => !sent.includes(entry.slug));

/** @typedef {string | number} AccountId */

/**
 * The serial, latest-wins writer of the account cart.
 * @param {object} effects
 * @param {(slugs: string[]) => Promise<unknown>} effects.send the PUT of the slugs
 * @param {() => AccountId | null} effects.currentAccount the account signed in now
 * @param {(error: unknown) => void} effects.onFailure
 */
export function createCartWriter({ send, currentAccount, onFailure }) {
  /** @type {Promise<void>} */
  let chain = Promise.resolve();
  let counter = 0;
  // Writes sent or waiting to be: while one is, the account's cart may not be the page's yet.
  let unfinished = 0;
  return {
    /**
     * Queues the write of `slugs` for `account` (null: nobody signed in, nothing is sent).
     * @param {string[]} slugs
     * @param {AccountId | null} account
     * @returns {Promise<void>} settles when this write's turn is over
     */
    write(slugs, account) {
      counter += 1;
      const number = counter;
      if (account === null) return chain;
      unfinished += 1;
      chain = chain.then(async () => {
        try {
          if (number !== counter || currentAccount() !== account) return;
          await send(slugs);
        } catch (error) {
          if (currentAccount() === account) onFailure(error);
        } finally {
          unfinished -= 1;
        }
      });
      return chain;
    },

    // A read of the account's cart that starts now: it is overtaken when a write was unfinished
    // as it started (the service may answer before that write lands) or was queued since.
    startRead() {
      const startedAt = counter;
      const busy = unfinished > 0;
      return { overtaken: () => busy || unfinished > 0 || counter !== startedAt };
    },
  };
}
