// Announces the page, listens to the download progress event and makes one native call at
// load, as the web interface does; the answer is written into #answer for the tests.
const pending = new Map();
let lastId = 0;
window.addEventListener('ulvara-bridge-response', (event) => {
  const answer = JSON.parse(event.detail);
  pending.get(answer.id)?.(answer);
  pending.delete(answer.id);
});
window.shellTest = { events: [] };
window.addEventListener('ulvara-bridge-event', (event) => window.shellTest.events.push(JSON.parse(event.detail)));

function request(fields) {
  lastId += 1;
  const id = lastId;
  return new Promise((resolve) => {
    pending.set(id, resolve);
    window.dispatchEvent(new CustomEvent('ulvara-bridge-request', { detail: JSON.stringify({ ...fields, id }) }));
  });
}

window.dispatchEvent(new CustomEvent('ulvara-bridge-ready'));
await request({ kind: 'op', op: 'event.listen', args: { event: 'game-download-progress' } });
const answer = await request({ kind: 'invoke', cmd: 'get_installed_games', args: {} });
document.getElementById('answer').textContent = JSON.stringify(answer);
