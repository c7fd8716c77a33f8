import test from 'node:test';
import assert from 'node:assert/strict';
import { currencyCode, formatTotals, totalsByCurrency } from './amounts.js';

const price = (price_cents, currency) => ({ price_cents, currency });

test('prices add up within one currency only, in whole cents', () => {
  const cases = [
    ['nothing', [], [], '€0.00'],
    ['one currency', [price(3999, 'EUR'), price(1999, 'EUR')], [{ currency: 'EUR', cents: 5998 }], '€59.98'],
    ['two currencies, in the order they first appear', [price(999, 'USD'), price(3999, 'EUR'), price(1, 'USD')],
      [{ currency: 'USD', cents: 1000 }, { currency: 'EUR', cents: 3999 }], '$10.00 + €39.99'],
    ['free games add no currency', [price(0, 'USD'), price(3999, 'EUR'), price(0, 'GBP')], [{ currency: 'EUR', cents: 3999 }], '€39.99'],
    ['only free games: the zero amount', [price(0, 'USD'), price(0, 'EUR')], [], '€0.00'],
    ['no currency is EUR; a code in small letters is the same currency', [price(100), price(200, ''), price(300, 'eur'), price(50, ' usd ')],
      [{ currency: 'EUR', cents: 600 }, { currency: 'USD', cents: 50 }], '€6.00 + $0.50'],
    ['an unknown currency keeps its code after the amount', [price(500, 'bitcoin'), price(250, 'bitcoin'), price(100, 'EUR')],
      [{ currency: 'bitcoin', cents: 750 }, { currency: 'EUR', cents: 100 }], '7.50 bitcoin + €1.00'],
    ['prices that are no number, negative or not finite add nothing', [price('ten'), price(-500, 'USD'), price(Infinity, 'USD'), price(null, 'USD'), price('250', 'EUR')],
      [{ currency: 'EUR', cents: 250 }], '€2.50'],
    // 0.1 + 0.2 is not 0.3 in floating point; cents added whole are.
    ['ten cents and twenty cents', [price(10, 'EUR'), price(20, 'EUR')], [{ currency: 'EUR', cents: 30 }], '€0.30'],
    ['a price computed as 19.99 × 100 counts as 1999 cents', [price(19.99 * 100, 'EUR'), price(0.1 * 100, 'EUR'), price(0.2 * 100, 'EUR')],
      [{ currency: 'EUR', cents: 2029 }], '€20.29'],
  ];
  for (const [name, prices, totals, text] of cases) {
    assert.deepEqual(totalsByCurrency(prices), totals, name);
    assert.equal(formatTotals(totalsByCurrency(prices), 'EUR', 'en-US'), text, name);
  }
});

test('the zero amount is told in the currency asked for', () => {
  assert.equal(formatTotals([], 'USD', 'en-US'), '$0.00');
  assert.equal(formatTotals([], '', 'en-US'), '€0.00');
  assert.equal(formatTotals([], 'bitcoin', 'en-US'), '0.00 bitcoin');
  assert.deepEqual(['', 'gbp', 'GBP', 'bitcoin', 42].map(currencyCode), ['EUR', 'GBP', 'GBP', 'bitcoin', '42']);
});
