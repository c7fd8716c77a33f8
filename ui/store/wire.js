// Load-order step 8 for the store: its effects, the top-bar search, the cart's buttons, the
// loaders of its views, the changes each view follows, and what sign-out forgets.

import { access } from '../app/state.js';
import { showView, viewLoaders } from '../app/frame.js';
import { onSignOut } from '../app/account-scope.js';
import { bindStoreEffects } from './effects.js';
import { followCatalogue, forgetCatalogue, loadCatalogue, renderCatalogue } from './catalogue.js';
import { followGamePage } from './game-page.js';
import { checkoutFreeGames, followCart, forgetCart, renderCart } from './cart.js';

/** @import { StoreEffects } from './effects.js' */

/** @param {Partial<StoreEffects>} effects */
export function wireStore(effects) {
  bindStoreEffects(effects);
  viewLoaders.register('discover', loadCatalogue);
  viewLoaders.register('cart', renderCart);
  followCatalogue();
  followCart();
  followGamePage();
  // The first keystroke on another view shows Discover, which loads and renders with the text.
  document.getElementById('global-game-search')?.addEventListener('input', () => {
    renderCatalogue({ typed: true });
    if (access.currentView !== 'discover') showView('discover');
  });
  document.getElementById('cart-return-store')?.addEventListener('click', () => showView('discover'));
  document.getElementById('checkout-free-button')?.addEventListener('click', () => { checkoutFreeGames(); });
  onSignOut(() => {
    forgetCart();
    forgetCatalogue();
  });
}
