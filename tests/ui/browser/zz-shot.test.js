import { it } from 'node:test';
import { useEnvironment, ACCOUNTS } from '../harness.js';
const env = useEnvironment();
it('shots', async () => {
  for (const theme of ['dark', 'light']) {
    const { page } = await env.openSignedIn({ account: ACCOUNTS.player, storage: { 'ulvara-launcher-theme': theme, 'ulvara-auto-check-updates': 'false' } });
    for (const size of [{ width: 1360, height: 860 }, { width: 960, height: 640 }]) {
      await page.setViewportSize(size);
      await page.screenshot({ path: `/tmp/i35b-shots/top-${theme}-${size.width}.png`, clip: { x: 248, y: 0, width: size.width - 248, height: 100 } });
    }
  }
});
