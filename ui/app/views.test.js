import test from 'node:test';
import assert from 'node:assert/strict';
import { resolveView, crumbText, accessFromReply, createLoaderRegistry, VIEW_IDS } from './views.js';

const none = { isListedPublisher: false, isAdmin: false };
const all = { isListedPublisher: true, isAdmin: true };

test('the publisher view without rights shows Discover and records discover', () => {
  assert.deepEqual(resolveView('publisher', none), { currentView: 'discover', shown: 'discover' });
  assert.deepEqual(resolveView('publisher', all), { currentView: 'publisher', shown: 'publisher' });
});

test('the review queue without rights shows Discover but records admin-review', () => {
  assert.deepEqual(resolveView('admin-review', none), { currentView: 'admin-review', shown: 'discover' });
  assert.deepEqual(resolveView('admin-review', all), { currentView: 'admin-review', shown: 'admin-review' });
});

test('other views show as asked; unknown names change nothing', () => {
  for (const id of VIEW_IDS.filter((v) => v !== 'publisher' && v !== 'admin-review')) {
    assert.deepEqual(resolveView(id, none), { currentView: id, shown: id });
  }
  assert.equal(resolveView('nowhere', all), null);
  assert.equal(resolveView('__proto__', all), null);
});

test('the crumb is the id in upper case with spaces for hyphens', () => {
  assert.equal(crumbText('game-detail'), 'GAME DETAIL');
  assert.equal(crumbText('admin-review'), 'ADMIN REVIEW');
  assert.equal(crumbText('discover'), 'DISCOVER');
});

test('access rights count only exact values', () => {
  assert.deepEqual(accessFromReply({ listed: true, role: 'admin', reviewEmailConfigured: true }), { listed: true, admin: true, reviewEmailConfigured: true });
  assert.deepEqual(accessFromReply({ listed: 'true', role: 'Admin', reviewEmailConfigured: 1 }), { listed: false, admin: false, reviewEmailConfigured: false });
  assert.deepEqual(accessFromReply(undefined), { listed: false, admin: false, reviewEmailConfigured: false });
});

test('the loader registry starts only registered loaders, without awaiting them', () => {
  const registry = createLoaderRegistry();
  const started = [];
  registry.register('discover', () => { started.push('discover'); return new Promise(() => {}); });
  assert.ok(registry.start('discover') instanceof Promise);
  assert.equal(registry.start('overview'), undefined);
  assert.deepEqual(started, ['discover']);
  assert.throws(() => registry.register('nowhere', () => {}));
});
