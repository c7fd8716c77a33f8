// Wires the Publisher and Review Queue views at load: their controls, their view loaders and
// what sign-out forgets of them.

import { viewLoaders } from '../app/frame.js';
import { onSignOut } from '../app/account-scope.js';
import { forgetPublisherWorkspace, loadPublisherGames, wireWorkspace } from './workspace-view.js';
import { forgetReleaseDialog, wireReleaseDialog } from './release-view.js';
import { forgetReviewQueue, loadReviewQueue } from './review-view.js';
import { settlePublisherNotice } from './notice.js';

export function wirePublisher() {
  wireWorkspace();
  wireReleaseDialog();
  viewLoaders.register('publisher', () => {
    settlePublisherNotice();
    return loadPublisherGames();
  });
  viewLoaders.register('admin-review', loadReviewQueue);
  onSignOut(() => {
    forgetReleaseDialog();
    forgetPublisherWorkspace();
    forgetReviewQueue();
  });
}
