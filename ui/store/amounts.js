// Sums of prices. Amounts in different currencies are never added together: a sum is one amount
// per currency, in the order the currencies first appear, each added in whole cents so that no
// floating-point remainder creeps in.
//
//   const totals = totalsByCurrency([{ price_cents: 3999, currency: 'EUR' }, { price_cents: 999, currency: 'USD' }]);
//   // [{ currency: 'EUR', cents: 3999 }, { currency: 'USD', cents: 999 }]
//   formatTotals(totals, 'EUR', 'en-US');   // "€39.99 + $9.99"

import { asText, formatAmount } from './catalogue-rules.js';

/** @typedef {{ currency: string, cents: number }} CurrencyTotal */

/**
 * The currency a price is kept under: "EUR" when none is given; a three-letter code in capitals,
 * so that "usd" and "USD" are one currency; any other text as it is (shown after the amount).
 * @param {unknown} currency
 */
export function currencyCode(currency) {
  const code = asText(currency).trim();
  if (code === '') return 'EUR';
  return /^[A-Za-z]{3}$/.test(code) ? code.toUpperCase() : code;
}

/**
 * The price's whole cents when it adds anything: a price that is not a number, zero or
 * negative adds nothing; a fraction of a cent (1998.9999999999998 from 19.99 × 100) is rounded.
 * @param {unknown} priceCents
 */
function addedCents(priceCents) {
  const cents = Math.round(Number(priceCents));
  return Number.isFinite(cents) && cents > 0 ? cents : 0;
}

/**
 * The sum of the prices, one total per currency that has a price above zero.
 * @param {ReadonlyArray<{ [key: string]: unknown }>} prices entries with `price_cents` and `currency`
 * @returns {CurrencyTotal[]}
 */
export function totalsByCurrency(prices) {
  /** @type {Map<string, number>} */
  const sums = new Map();
  for (const price of prices) {
    const cents = addedCents(price.price_cents);
    if (cents === 0) continue;
    const code = currencyCode(price.currency);
    sums.set(code, (sums.get(code) ?? 0) + cents);
  }
  return [...sums].map(([currency, cents]) => ({ currency, cents }));
}

/**
 * The totals as one text, the amounts joined by " + "; no total at all reads as the zero amount
 * of `zeroCurrency`.
 * @param {CurrencyTotal[]} totals
 * @param {unknown} zeroCurrency
 * @param {string} [locale] the web view's default when not given
 */
export function formatTotals(totals, zeroCurrency, locale) {
  if (totals.length === 0) return formatAmount(0, currencyCode(zeroCurrency), locale);
  return totals.map(({ currency, cents }) => formatAmount(cents, currency, locale)).join(' + ');
}
