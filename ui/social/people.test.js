import { it } from 'node:test';
import assert from 'node:assert/strict';
import { initialLetter, photoOf, handleOf, listFrom, relationsFrom, gameBlurb, publicProfilePath } from './people.js';

it('the avatar letter: first character upper-cased, else the brand letter', () => {
  const cases = [
    [{ username: 'mira' }, 'M'],
    [{ username: '<b>x' }, '<'],
    [{ username: '𝔘lla' }, '𝔘'],
    [{ username: '' }, 'U'],
    [{}, 'U'],
    [null, 'U'],
    [undefined, 'U'],
  ];
  for (const [person, letter] of cases) assert.equal(initialLetter(person), letter, JSON.stringify(person));
});

it('a photo only when avatar_url is a non-empty text', () => {
  assert.equal(photoOf({ avatar_url: 'https://img.example/a.png' }), 'https://img.example/a.png');
  for (const person of [{ avatar_url: '' }, { avatar_url: null }, {}, null]) assert.equal(photoOf(person), null);
});

it('the handle falls back to @player', () => {
  assert.equal(handleOf('mira'), '@mira');
  for (const name of ['', undefined, null, 42]) assert.equal(handleOf(name), '@player');
});

it('a reply list: a missing key or another value is empty, and non-objects are left out', () => {
  assert.deepEqual(listFrom({ friends: [{ username: 'a' }, null, 'x', 3] }, 'friends'), [{ username: 'a' }]);
  for (const reply of [{}, { friends: 'no' }, { friends: {} }, null, 'text']) assert.deepEqual(listFrom(reply, 'friends'), []);
});

it('what each person is to the account: a friend, someone who asked it, someone it asked', () => {
  const reply = {
    friends: [{ username: 'ada' }, { username: 'both' }],
    incoming: [{ username: 'mira', friendship_id: 4 }, { username: 'both' }],
    outgoing: [{ username: 'otto' }, { username: 42 }],
  };
  assert.deepEqual([...relationsFrom(reply)].sort(), [['ada', 'friend'], ['both', 'friend'], ['mira', 'asked-you'], ['otto', 'asked']]);
  assert.deepEqual([...relationsFrom({ friends: [{ username: 'ada' }] })], [['ada', 'friend']]);
  assert.equal(relationsFrom(null).size, 0);
});

it('an owned game without description reads "ULVARA game"', () => {
  assert.equal(gameBlurb({ description: 'A race.' }), 'A race.');
  for (const game of [{ description: '' }, {}, { description: 3 }]) assert.equal(gameBlurb(game), 'ULVARA game');
});

it('a username is one percent-encoded path component', () => {
  assert.equal(publicProfilePath('a/b?c#d e'), '/api/users/a%2Fb%3Fc%23d%20e');
});
