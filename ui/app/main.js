// The page script's entry: the top-level steps of the load order, then `startApp`.
// Each area wires its own controls in the step where it belongs.

import { session } from './state.js';
import { invoke, accountRequest, reportFrontendError } from './services.js';
import { installErrorHandlers } from './errors.js';
import { captureViews, wireNavigation } from './frame.js';
import { wireGate } from '../account/gate.js';
import { renderAccountInfo } from '../account/account-info.js';
import { bindInstalledGames } from '../store/installed.js';
import { wireGameUpdates, wireDownloadSettingsAndProgress, wireDownloadsView } from '../downloads/page.js';
import { wireStore } from '../store/wire.js';
import { pageStorage } from '../store/effects.js';
import { wireLibrary } from '../library/wiring.js';
import { wirePublisher } from '../publisher/wire.js';
import { wireSocial } from '../social/wire.js';
import { startApp, resetRuntimeStatus } from './start.js';
import { initNotificationCenter, loadNotificationsFor, forgetNotifications } from './notifications.js';
import { onSignOut } from './account-scope.js';
import { feed } from './feed.js';
import { wireMenus } from './menus.js';
import { initTheme } from './theme.js';
import { wireLauncherUpdates, startUpdateCheckIfWanted } from './launcher-update-panel.js';
import { wireAccountSettings } from '../account/settings-page.js';

// 1. Notification centre.
initNotificationCenter();
feed.on('signed-in', loadNotificationsFor);
onSignOut(forgetNotifications);
onSignOut(resetRuntimeStatus);
// 2. Front-end error handlers.
installErrorHandlers(window, reportFrontendError);
// 3. Launcher-update toggles.
wireLauncherUpdates();
// 4. Game-update preferences and the schedule timer.
wireGameUpdates();
// 5. Theme.
initTheme();
// 6. Navigation, then the top-bar menus and the support dialog.
captureViews();
wireNavigation();
wireMenus();
// 7. Shutdown prompt, download settings, download progress listener.
wireDownloadSettingsAndProgress();
// 8. Controls of the views: store, library, downloads, publisher, review, social, account.
bindInstalledGames(invoke);
wireStore({ accountRequest, session, storage: pageStorage(), randomUUID: () => crypto.randomUUID() });
wireDownloadsView();
wireLibrary();
wirePublisher();
wireSocial();
wireGate({ accountRequest, invoke, session, openApp: renderAccountInfo });
wireAccountSettings();
// 9. Launcher update check at start.
startUpdateCheckIfWanted();
// 10.
startApp();
