import test from 'node:test';
import assert from 'node:assert/strict';
import { readFileSync } from 'node:fs';
import { supportTopic, friendsTarget, SUPPORT_TOPICS } from './menu-actions.js';

test('every support entry of the menu has its topic, and only those keys do', () => {
  const markup = readFileSync(new URL('../page/topbar.html', import.meta.url), 'utf8');
  const keys = [...markup.matchAll(/data-support-topic="([^"]+)"/g)].map((match) => match[1]);
  assert.deepEqual(keys, [...SUPPORT_TOPICS.keys()]);
  for (const key of keys) assert.ok(supportTopic(key).text.length > 0, key);
  for (const key of ['__proto__', 'constructor', 'toString', '', undefined]) assert.equal(supportTopic(key), null, String(key));
});

test('friends entries scroll to their panel; "add" then focuses the search input', () => {
  assert.deepEqual(friendsTarget('add'), { selector: '#friend-search-form', block: 'center', focus: '#friend-search-input' });
  assert.equal(friendsTarget('profile').block, 'start');
  assert.equal(friendsTarget('messages'), null);
  assert.equal(friendsTarget('__proto__'), null);
});
