// Account settings: the username and profile photo of the signed-in account.
//
//   POST /api/auth/profile {username, avatarUrl}   → {user}
//
// Control (under /__control/):
//   POST /photos {url, status?, bodyBase64? | pngBytes?}   what a photo address serves in tests
//                (pngBytes: a PNG of that many bytes; otherwise bodyBase64 as given)

import { ServiceError, isText } from '../lib/http.js';
import { requireUser } from '../lib/auth.js';
import { publicUser, usernameField, usernameTaken } from '../lib/users.js';
import { createPhotoChecker } from '../lib/photo-check.js';

const PNG_SIGNATURE = [0x89, 0x50, 0x4e, 0x47, 0x0d, 0x0a, 0x1a, 0x0a];

export function register(service) {
  const photos = createPhotoChecker();
  service.onReset(() => photos.reset());

  service.router.add('POST', '/api/auth/profile', async (ctx) => {
    const { user } = requireUser(ctx);
    const body = await ctx.body();
    const username = usernameField(body.username);
    const typed = body.avatarUrl ?? '';
    if (!isText(typed)) throw new ServiceError(400, 'The profile photo link must be text.', 'INVALID_AVATAR_URL');
    // Checked before the photo, to answer at once; the write decides when another account took
    // the name while the photo was checked.
    const holder = service.users.byUsername(username);
    if (holder && holder.id !== user.id) throw usernameTaken();
    const avatarUrl = await photos.check(typed);
    return { status: 200, body: { user: publicUser(service.users.update(user.id, { username, avatarUrl })) } };
  });

  service.control('POST', '/photos', async (ctx) => {
    const { url, status = 200, bodyBase64 = '', pngBytes } = await ctx.body();
    if (!isText(url)) throw new ServiceError(400, 'url is required.', 'INVALID_REQUEST');
    let bytes = new Uint8Array(Buffer.from(String(bodyBase64), 'base64'));
    if (Number.isInteger(pngBytes) && pngBytes >= PNG_SIGNATURE.length) {
      bytes = new Uint8Array(pngBytes);
      bytes.set(PNG_SIGNATURE);
    }
    photos.serve(url, { status, bytes });
    return { status: 200, body: { ok: true } };
  });
}
