import test from 'node:test';
import assert from 'node:assert/strict';
import { createGameLauncher } from './launch.js';

function setup(failure) {
  const t = { calls: [], played: [], log: [], notices: [], status: null, installed: new Map([['a', { slug: 'a', name: 'Game A' }], ['b', { slug: 'b' }]]) };
  t.settling = new Set();
  t.launch = createGameLauncher({
    invoke: async (cmd, args) => { t.calls.push([cmd, args]); if (failure !== undefined) throw failure; return null; },
    installedBySlug: () => t.installed,
    playIsSettling: (slug) => t.settling.has(slug),
    now: () => 1234,
    recordLastPlayed: (slug, at) => t.played.push([slug, at]),
    loadInstalledGames: async () => { t.log.push('load'); t.installed = new Map(); },
    setRuntimeStatus: (text) => { t.status = text; },
    notify: (title, body) => t.notices.push([title, body]),
  });
  return t;
}

test('a launch records the time played, leaves the button reading Play and says the game started', async () => {
  const t = setup();
  const button = { disabled: false, textContent: 'Play' };
  const launching = t.launch({ slug: 'a' }, button);
  assert.deepEqual([button.disabled, button.textContent], [true, 'Launching…']);
  await launching;
  assert.deepEqual([button.disabled, button.textContent, t.played], [false, 'Play', [['a', 1234]]]);
  assert.deepEqual(t.calls, [['launch_game', { slug: 'a' }]]);
  assert.equal(t.status, 'Started Game A.');
});

test('the started game is named by the caller\'s title, else the installed name, else its slug', async () => {
  const cases = [[{ slug: 'a', title: 'Star Run' }, 'Started Star Run.'], [{ slug: 'a', title: '' }, 'Started Game A.'], [{ slug: 'b' }, 'Started b.']];
  for (const [game, expected] of cases) {
    const t = setup();
    await t.launch(game);
    assert.equal(t.status, expected, JSON.stringify(game));
  }
});

test('a game that is not installed, a disabled button, or a click meant for the Download before a Play that has just appeared, starts nothing', async () => {
  const t = setup();
  await t.launch({ slug: 'c' });
  await t.launch({ slug: 'a' }, { disabled: true, textContent: 'Play' });
  t.settling.add('a');
  const stale = { disabled: false, textContent: 'Download' };
  await t.launch({ slug: 'a' }, stale);
  assert.deepEqual(t.calls, []);
  assert.deepEqual([stale.disabled, stale.textContent], [false, 'Download']);
});

const RUNNER = 'Could not start Game A: it is a Windows program and no Windows runner is set up (install Wine)';

test('a failed launch reads the installed list again and tells why once, in the sidebar and the notification centre', async () => {
  for (const [failure, line, body] of [
    ['The game files are missing. Download it again from Discover.', 'Could not launch: The game files are missing. Download it again from Discover.',
      'Game A: The game files are missing. Download it again from Discover.'],
    // The native text names the game and says it could not start: told as it is, not after a second prefix.
    [RUNNER, RUNNER, RUNNER],
    ['', 'Could not launch: unknown error', 'Game A: unknown error'],
  ]) {
    const t = setup(failure);
    const button = { disabled: false, textContent: 'Play' };
    await t.launch({ slug: 'a' }, button);
    assert.deepEqual([button.disabled, button.textContent], [false, 'Download again']);
    assert.deepEqual(t.log, ['load']);
    assert.equal(t.status, line);
    assert.deepEqual(t.notices, [['Launch failed', body]]);
    assert.deepEqual(t.played, []);
  }
});

test('a view with a place beside its button is told the failure there, cleared at the next try, and the sidebar rests', async () => {
  const t = setup(RUNNER);
  const told = [];
  t.status = 'Could not launch: an older failure';
  await t.launch({ slug: 'a', title: 'Star Run' }, { disabled: false, textContent: 'Play' }, (text) => told.push(text));
  assert.deepEqual(told, ['', RUNNER]);
  assert.equal(t.status, '', 'the resting line');
  assert.deepEqual(t.notices, [['Launch failed', RUNNER]]);
  const started = setup();
  const again = [];
  await started.launch({ slug: 'a' }, null, (text) => again.push(text));
  assert.deepEqual([again, started.status], [[''], 'Started Game A.']);
});
