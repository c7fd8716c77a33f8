// What each area keeps for the signed-in account, and how it is forgotten at sign-out so that
// the next account sees none of it. Areas register at load; sign-out runs every cleanup.
//
//   onSignOut(() => { cartItems = []; renderCart(); });
//   forgetAccountData();   // at sign-out, after the tokens are gone

/** @type {Array<() => void>} */
const cleanups = [];

/** @param {() => void} cleanup */
export function onSignOut(cleanup) {
  cleanups.push(cleanup);
}

// One failing cleanup never keeps the others from running.
export function forgetAccountData() {
  for (const cleanup of cleanups) {
    try {
      cleanup();
    } catch (error) {
      console.error('ULVARA sign-out:', error);
    }
  }
}
