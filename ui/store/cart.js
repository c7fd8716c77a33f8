// The cart: the games the user wants but does not own, kept in the account (written one PUT at a
// time, the newest cart winning) and as a copy on this PC, with the cart view and the checkout
// that claims its free games. A checkout that fails keeps its key, so a retry of the same cart
// can never claim twice.
//
//   addToCart(record);  removeFromCart('star-run');
//   await loadAccountCart();          // at each catalogue load
//   await checkoutFreeGames();        // the claim button

import { emptyNote, element } from '../app/dom.js';
import { asText } from './catalogue-rules.js';
import {
  CART_TEXTS, accountCartFrom, cartAfterAdd, cartAfterCheckout, cartEntryTexts, cartStorageKey, cartSummary,
  createCartWriter, isFreeEntry, localCartFrom,
} from './cart-model.js';
import { storeEffects, signedInAccountId } from './effects.js';
import { messageOf } from '../app/errors.js';
import { markOwned } from './catalogue-state.js';
import { feed } from '../app/feed.js';
import { accountIdOf } from '../app/account-scope.js';

/** @import { CartEntry, CatalogueGame } from '../app/types.js' */

/** @type {CartEntry[]} */
export let cartItems = [];

/** @type {string | null} */
let pendingCheckoutKey = null;

// The claim button is the checkout's guard: while one runs, no redraw of the cart enables it.
let checkoutRunning = false;

/** @param {string} id */
const byId = (id) => document.getElementById(id);

/** @param {string} text */
function setNotice(text) {
  const notice = byId('cart-notice');
  if (notice) notice.textContent = text;
}

const writer = createCartWriter({
  send: (slugs) => storeEffects.accountRequest('/api/store/cart', { method: 'PUT', body: JSON.stringify({ slugs }) }),
  currentAccount: signedInAccountId,
  onFailure(error) {
    console.warn('ULVARA account cart sync:', error);
    setNotice(CART_TEXTS.syncFailed);
  },
});

/** @param {string} slug */
export const cartHas = (slug) => cartItems.some((entry) => entry.slug === slug);

const storageKey = () => cartStorageKey(storeEffects.session.currentUser?.id);

export function updateCartCount() {
  const button = byId('open-cart');
  if (button) button.textContent = `Cart (${cartItems.length})`;
}

export function saveLocalCart() {
  const key = storageKey();
  if (key !== null) {
    try {
      storeEffects.storage?.setItem(key, JSON.stringify(cartItems));
    } catch {
      // Storage full or unavailable: the cart in memory and the account cart stay in force.
    }
  }
  updateCartCount();
}

function loadLocalCart() {
  const key = storageKey();
  let text = null;
  if (key !== null) {
    try {
      text = storeEffects.storage?.getItem(key) ?? null;
    } catch {
      text = null;
    }
  }
  cartItems = key === null ? [] : localCartFrom(text);
}

/** Saves the cart on this PC, queues its write to the account and tells the views. */
export function syncCartToAccount() {
  saveLocalCart();
  writer.write(cartItems.map((entry) => entry.slug), signedInAccountId());
  feed.publish('cart');
}

/**
 * Replaces the cart with the account's, or with this PC's copy when the account's cannot be read.
 * A reply that a write of this page may have overtaken is older than the page's cart: the page's
 * cart stays, and its queued write brings the account up to date.
 * @returns {Promise<boolean>} true when the account cart was read
 */
export async function loadAccountCart() {
  const account = accountIdOf(storeEffects.session.currentUser);
  const stillSignedIn = () => accountIdOf(storeEffects.session.currentUser) === account;
  const read = writer.startRead();
  try {
    const reply = await storeEffects.accountRequest('/api/store/cart');
    if (!stillSignedIn()) return false;
    if (read.overtaken()) return true;
    cartItems = accountCartFrom(reply);
    saveLocalCart();
    feed.publish('cart');
    return true;
  } catch (error) {
    if (!stillSignedIn()) return false;
    console.warn("ULVARA account cart unavailable; using this PC's saved cart:", error);
    if (read.overtaken()) return false;
    loadLocalCart();
    updateCartCount();
    feed.publish('cart');
    return false;
  }
}

/**
 * After a catalogue load: the games the account owns leave the cart (and the account's cart).
 * @param {string[]} ownedSlugs
 */
export function dropOwnedFromCart(ownedSlugs) {
  const kept = cartItems.filter((entry) => !ownedSlugs.includes(entry.slug));
  if (kept.length === cartItems.length) {
    saveLocalCart();
    return;
  }
  cartItems = kept;
  syncCartToAccount();
}

/** @param {CatalogueGame} record */
export function addToCart(record) {
  const result = cartAfterAdd(cartItems, record);
  if (!result) return;
  if (!result.items) {
    setNotice(result.notice);
    return;
  }
  pendingCheckoutKey = null;
  cartItems = result.items;
  syncCartToAccount();
  setNotice(result.notice);
}

/** @param {string} slug */
export function removeFromCart(slug) {
  pendingCheckoutKey = null;
  cartItems = cartItems.filter((entry) => entry.slug !== slug);
  syncCartToAccount();
}

/** @param {CartEntry} entry */
function cartRow(entry) {
  const texts = cartEntryTexts(entry, storeEffects.locale);
  const row = element('article', 'cart-item');
  const image = element('img');
  image.alt = '';
  image.hidden = texts.image === '';
  image.addEventListener('error', () => { image.hidden = true; }, { once: true });
  if (texts.image !== '') image.src = texts.image;
  const copy = element('div', 'cart-item-copy');
  copy.append(element('strong', '', texts.title), element('small', '', texts.tag));
  const remove = element('button', 'cart-remove', 'Remove');
  remove.type = 'button';
  remove.setAttribute('aria-label', `Remove ${texts.title} from cart`);
  remove.addEventListener('click', () => removeFromCart(entry.slug));
  row.append(image, copy, element('b', '', texts.price), remove);
  return row;
}

export function renderCart() {
  const list = byId('cart-items');
  const summaryLine = byId('cart-summary');
  const claim = /** @type {HTMLButtonElement | null} */ (byId('checkout-free-button'));
  if (!list || !summaryLine || !claim) return;
  const summary = cartSummary(cartItems, storeEffects.locale);
  if (cartItems.length === 0) {
    const note = emptyNote(CART_TEXTS.empty);
    note.classList.add('cart-empty-state');
    list.replaceChildren(note);
  } else {
    list.replaceChildren(...cartItems.map(cartRow));
  }
  summaryLine.textContent = summary.summaryText;
  const texts = {
    'cart-subtotal': summary.subtotalText,
    'cart-discount': summary.discountText,
    'cart-total': summary.totalText,
    'cart-count': summary.countText,
    'cart-payment-note': summary.paymentNote,
  };
  for (const [id, text] of Object.entries(texts)) {
    const target = byId(id);
    if (target) target.textContent = text;
  }
  claim.disabled = checkoutRunning || summary.claimDisabled;
  claim.textContent = checkoutRunning ? CART_TEXTS.processing : summary.claimCaption;
  const notice = byId('cart-notice');
  if (notice && notice.textContent === '' && summary.hasPaid) notice.textContent = CART_TEXTS.paidCheckout;
}

export async function checkoutFreeGames() {
  const claim = /** @type {HTMLButtonElement | null} */ (byId('checkout-free-button'));
  const slugs = cartItems.filter(isFreeEntry).map((entry) => entry.slug);
  if (slugs.length === 0 || !claim || claim.disabled || checkoutRunning) return;
  checkoutRunning = true;
  claim.disabled = true;
  claim.textContent = CART_TEXTS.processing;
  setNotice(CART_TEXTS.confirming);
  pendingCheckoutKey ??= storeEffects.randomUUID();
  const account = accountIdOf(storeEffects.session.currentUser);
  try {
    const reply = await storeEffects.accountRequest('/api/store/checkout', {
      method: 'POST',
      body: JSON.stringify({ slugs, checkoutKey: pendingCheckoutKey }),
    });
    // Another account signed in meanwhile: its cart and catalogue are not this order's.
    if (accountIdOf(storeEffects.session.currentUser) !== account) return;
    cartItems = cartAfterCheckout(cartItems, slugs);
    pendingCheckoutKey = null;
    markOwned(slugs);
    syncCartToAccount();
    setNotice(CART_TEXTS.ordered(slugs.length, asText(reply.orderId)));
  } catch (error) {
    if (accountIdOf(storeEffects.session.currentUser) === account) setNotice(messageOf(error, CART_TEXTS.checkoutFailed));
  } finally {
    checkoutRunning = false;
    claim.disabled = false;
    renderCart();
  }
}

/** Sign-out: the next account sees nothing of this cart, and no retry reuses this key. */
export function forgetCart() {
  cartItems = [];
  pendingCheckoutKey = null;
  setNotice('');
  updateCartCount();
  renderCart();
}

export function followCart() {
  feed.follow(['cart'], () => {
    updateCartCount();
    renderCart();
  });
}
