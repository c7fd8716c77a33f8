// The store: the catalogue as the signed-in account sees it, the account cart, the free
// checkout, and the catalogue's image files.
//
//   GET  /api/discover          → {games: [catalogue records with `owned`]}
//   GET  /api/store/cart        → {items: [{slug, title, price_cents, currency, image}]}
//   PUT  /api/store/cart        {slugs} → {items}; unknown games are left out
//   POST /api/store/checkout    {slugs, checkoutKey} → {orderId, games, claimed}; a key that
//                               completed before answers its first reply and claims nothing
//   GET  /media/:name           the image files of <data>/media/
//
// Control (under /__control/):
//   POST /catalogue/games       {games: [fields…]} or {generate: N}: publish games → {published, total}
//   POST /catalogue/versions    {slug, version, executable?, releaseNotes?, archiveBase64?}
//   POST /ownership             {email, slug, owned}: grant or take back one game
//   GET  /orders?email=…        the account's completed checkouts

import { createReadStream } from 'node:fs';
import { stat } from 'node:fs/promises';
import { join } from 'node:path';
import { ServiceError, isText } from '../lib/http.js';
import { requireUser } from '../lib/auth.js';
import { originOf } from '../lib/catalogue.js';
import { SEED_GAMES, logoPath, screenshotPaths } from '../lib/catalogue-seed.js';
import { logoSvg, screenshotSvg, writeArt } from '../lib/game-art.js';

export const ACCOUNT_CART_LIMIT = 50;

const SCHEMA = [
  `CREATE TABLE cart_items (
    user_id INTEGER NOT NULL REFERENCES users (id) ON DELETE CASCADE,
    game_id INTEGER NOT NULL REFERENCES games (id) ON DELETE CASCADE,
    position INTEGER NOT NULL,
    PRIMARY KEY (user_id, game_id)
  )`,
  `CREATE TABLE store_orders (
    id INTEGER PRIMARY KEY,
    user_id INTEGER NOT NULL REFERENCES users (id) ON DELETE CASCADE,
    checkout_key TEXT NOT NULL,
    reply TEXT NOT NULL,
    created_at TEXT NOT NULL,
    UNIQUE (user_id, checkout_key)
  )`,
];

const MEDIA_TYPES = Object.freeze({ svg: 'image/svg+xml', png: 'image/png', jpg: 'image/jpeg', jpeg: 'image/jpeg', webp: 'image/webp' });
const MEDIA_NAME = /^[A-Za-z0-9_-][A-Za-z0-9._-]{0,119}\.(svg|png|jpe?g|webp)$/;
const GENRES = ['Action', 'Adventure', 'RPG', 'Strategy', 'Puzzle', 'Racing', 'Simulation', 'Horror', 'Platformer', 'Sports'];
const WORDS = ['Amber', 'Silent', 'Broken', 'Hidden', 'Golden', 'Iron', 'Crimson', 'Hollow', 'Distant', 'Wild'];
const NOUNS = ['Harbor', 'Signal', 'Forest', 'Citadel', 'River', 'Engine', 'Garden', 'Summit', 'Archive', 'Voyage'];

const badRequest = (message, code = 'INVALID_REQUEST') => new ServiceError(400, message, code);

function slugList(body, { allowEmpty }) {
  const { slugs } = body;
  if (!Array.isArray(slugs) || slugs.some((slug) => !isText(slug))) throw badRequest('slugs must be a list of game slugs.');
  if (!allowEmpty && slugs.length === 0) throw badRequest('Choose at least one game.');
  const unique = [...new Set(slugs)];
  if (unique.length > ACCOUNT_CART_LIMIT) throw badRequest(`A cart holds at most ${ACCOUNT_CART_LIMIT} games.`, 'CART_TOO_LARGE');
  return unique;
}

// Fields of the generated games of the benchmark and the tests: varied titles, genres, prices.
function generatedGame(number, screenshots) {
  const genre = GENRES[number % GENRES.length];
  const title = `${WORDS[number % WORDS.length]} ${NOUNS[Math.floor(number / WORDS.length) % NOUNS.length]} ${number}`;
  return {
    slug: `generated-${String(number).padStart(5, '0')}`,
    title,
    publisher: `Studio ${number % 17}`,
    genre,
    short_description: `A generated ${genre.toLowerCase()} game, number ${number}.`,
    description: `Generated for load tests: ${title} is a ${genre.toLowerCase()} game with a long enough description to search through.`,
    languages: number % 3 === 0 ? ['English', 'German'] : ['English'],
    price_cents: number % 4 === 0 ? 0 : 499 + (number % 10) * 100,
    currency: 'EUR',
    screenshots: screenshots[number % screenshots.length],
  };
}

export function register(service) {
  const { router, control, catalogue, db, schemas, users } = service;
  schemas.define('store', { steps: SCHEMA, tables: ['cart_items', 'store_orders'] });

  const mediaFolder = join(service.dataDir, 'media');
  writeArt(mediaFolder, SEED_GAMES.flatMap((game) => [
    ...screenshotPaths(game).map((path, index) => ({ name: path.slice('/media/'.length), text: screenshotSvg(game, index + 1) })),
    { name: logoPath(game).slice('/media/'.length), text: logoSvg(game) },
  ]));

  const selectCart = db.prepare(`SELECT games.slug FROM cart_items JOIN games ON games.id = cart_items.game_id
    WHERE cart_items.user_id = ? ORDER BY cart_items.position`).pluck();
  const selectGameId = db.prepare('SELECT id FROM games WHERE slug = ?').pluck();
  const clearCart = db.prepare('DELETE FROM cart_items WHERE user_id = ?');
  const insertCartItem = db.prepare('INSERT INTO cart_items (user_id, game_id, position) VALUES (?, ?, ?)');
  const removeCartItem = db.prepare('DELETE FROM cart_items WHERE user_id = ? AND game_id = ?');
  const selectOrder = db.prepare('SELECT reply FROM store_orders WHERE user_id = ? AND checkout_key = ?').pluck();
  const insertOrder = db.prepare('INSERT INTO store_orders (user_id, checkout_key, reply, created_at) VALUES (?, ?, ?, ?)');
  const updateOrder = db.prepare('UPDATE store_orders SET reply = ? WHERE id = ?');

  // The cart entries the page shows: the five keys it reads, from the catalogue as it is now.
  function cartItems(userId, origin) {
    return selectCart.all(userId).map((slug) => {
      const game = catalogue.record(slug, userId, { origin });
      return {
        slug,
        title: game.title,
        price_cents: game.price_cents,
        currency: game.currency,
        image: game.screenshots[0] || game.logo_url || '',
      };
    });
  }

  const replaceCart = db.transaction((userId, slugs) => {
    clearCart.run(userId);
    let position = 0;
    for (const slug of slugs) {
      const gameId = selectGameId.get(slug);
      if (gameId !== undefined) insertCartItem.run(userId, gameId, position++);
    }
  });

  // Claims the free games in one transaction; the order's reply is kept under its key.
  const claim = db.transaction((userId, checkoutKey, games) => {
    const now = new Date().toISOString();
    const orderRow = Number(insertOrder.run(userId, checkoutKey, '{}', now).lastInsertRowid);
    const slugs = games.map((game) => game.slug);
    const claimed = catalogue.grantOwnership(userId, slugs, 'checkout');
    for (const game of games) removeCartItem.run(userId, game.id);
    const reply = { orderId: `ULV-${String(orderRow).padStart(6, '0')}`, games: slugs, claimed };
    updateOrder.run(JSON.stringify(reply), orderRow);
    return reply;
  });

  router.add('GET', '/api/discover', (ctx) => {
    const { user } = requireUser(ctx);
    return { body: { games: catalogue.records(user.id, { origin: originOf(ctx.req) }) } };
  });

  router.add('GET', '/api/store/cart', (ctx) => {
    const { user } = requireUser(ctx);
    return { body: { items: cartItems(user.id, originOf(ctx.req)) } };
  });

  router.add('PUT', '/api/store/cart', async (ctx) => {
    const { user } = requireUser(ctx);
    replaceCart(user.id, slugList(await ctx.body(), { allowEmpty: true }));
    return { body: { items: cartItems(user.id, originOf(ctx.req)) } };
  });

  router.add('POST', '/api/store/checkout', async (ctx) => {
    const { user } = requireUser(ctx);
    const body = await ctx.body();
    const key = body.checkoutKey;
    if (!isText(key) || key.length < 1 || key.length > 200) throw badRequest('A checkout key is required.', 'INVALID_CHECKOUT_KEY');
    const done = selectOrder.get(user.id, key);
    if (done !== undefined) return { body: JSON.parse(done) };
    const games = slugList(body, { allowEmpty: false }).map((slug) => {
      const game = catalogue.record(slug, user.id);
      if (!game) throw new ServiceError(404, `A game in your cart is no longer in the catalogue (${slug}).`, 'GAME_NOT_FOUND');
      return game;
    });
    const paid = games.find((game) => game.price_cents > 0);
    if (paid) {
      throw new ServiceError(402, `${paid.title} is not free. Payment is not available yet, so only free games can be claimed.`, 'PAYMENT_NOT_AVAILABLE');
    }
    return { body: claim(user.id, key, games) };
  });

  router.add('GET', '/media/:name', async (ctx) => {
    const match = MEDIA_NAME.exec(ctx.params.name);
    const path = match && join(mediaFolder, ctx.params.name);
    const info = path && await stat(path).catch(() => null);
    if (!info?.isFile()) throw new ServiceError(404, 'No such image.', 'NOT_FOUND');
    ctx.res.writeHead(200, {
      ...ctx.corsHeaders,
      'content-type': MEDIA_TYPES[match[1].toLowerCase()],
      'content-length': info.size,
      'cache-control': 'public, max-age=3600',
      'x-content-type-options': 'nosniff',
      // An SVG opened on its own must not run anything.
      'content-security-policy': "default-src 'none'; style-src 'unsafe-inline'",
    });
    await new Promise((done) => {
      createReadStream(path).on('error', () => { ctx.res.destroy(); done(); }).on('end', done).pipe(ctx.res);
    });
    return undefined;
  });

  function userByEmail(email) {
    const user = isText(email) ? users.byEmail(email) : null;
    if (!user) throw new ServiceError(404, 'No account has that email address.', 'NOT_FOUND');
    return user;
  }

  control('POST', '/catalogue/games', async (ctx) => {
    const body = await ctx.body();
    const seeded = SEED_GAMES.map(screenshotPaths).filter((paths) => paths.length > 0);
    let fields;
    if (body.generate !== undefined) {
      if (!Number.isInteger(body.generate) || body.generate < 1 || body.generate > 20000) throw badRequest('generate must be 1 to 20000.');
      const first = catalogue.count() + 1;
      fields = Array.from({ length: body.generate }, (_, index) => generatedGame(first + index, seeded));
    } else if (Array.isArray(body.games)) {
      fields = body.games;
    } else {
      throw badRequest('Give games (a list of game fields) or generate (a number).');
    }
    db.transaction(() => {
      for (const game of fields) {
        catalogue.publishGame(game);
        const version = game.version === undefined ? '1.0.0' : game.version;
        if (version !== null) catalogue.addVersion(game.slug, { version, releaseNotes: game.releaseNotes ?? '', executable: game.executable ?? null });
      }
    })();
    return { body: { published: fields.length, total: catalogue.count() } };
  });

  control('POST', '/catalogue/versions', async (ctx) => {
    const body = await ctx.body();
    const options = { version: body.version, releaseNotes: body.releaseNotes ?? '', executable: body.executable ?? null };
    if (body.archiveBase64 === undefined) return { body: catalogue.addVersion(body.slug, options) };
    if (!isText(body.archiveBase64)) throw badRequest('archiveBase64 must be the package in base64.');
    return { body: await catalogue.publishVersion(body.slug, { ...options, archive: Buffer.from(body.archiveBase64, 'base64') }) };
  });

  control('POST', '/ownership', async (ctx) => {
    const body = await ctx.body();
    const user = userByEmail(body.email);
    if (typeof body.owned !== 'boolean') throw badRequest('owned must be true or false.');
    if (body.owned) catalogue.grantOwnership(user.id, [body.slug]);
    else catalogue.revokeOwnership(user.id, body.slug);
    return { body: { owned: catalogue.owns(user.id, body.slug) } };
  });

  control('GET', '/orders', (ctx) => {
    const user = userByEmail(ctx.query.get('email'));
    const rows = db.prepare('SELECT reply, created_at FROM store_orders WHERE user_id = ? ORDER BY id').all(user.id);
    return { body: { orders: rows.map((row) => ({ ...JSON.parse(row.reply), created_at: row.created_at })) } };
  });
}
