import { test } from 'node:test';
import assert from 'node:assert/strict';
import { createFieldErrors } from './form-errors.js';

test('the first field\'s error shows until that field changes; another field changing leaves it', () => {
  const errors = createFieldErrors();
  assert.equal(errors.text(), null);
  errors.set('username', 'Choose a username of 3 to 20 letters, digits or underscores.');
  errors.set('avatarUrl', 'Enter a URL.');
  assert.equal(errors.text(), 'Choose a username of 3 to 20 letters, digits or underscores.');
  assert.equal(errors.field(), 'username');
  assert.equal(errors.changed('email'), false);
  assert.equal(errors.text(), 'Choose a username of 3 to 20 letters, digits or underscores.');
  assert.equal(errors.changed('username'), true);
  assert.equal(errors.text(), 'Enter a URL.');
  assert.equal(errors.field(), 'avatarUrl');
  assert.equal(errors.changed('avatarUrl'), true);
  assert.equal(errors.text(), null);
  assert.equal(errors.field(), null);
  errors.set('code', 'Enter the six-digit code from the email.');
  errors.clear();
  assert.equal(errors.text(), null);
});
