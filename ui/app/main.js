// The page script's entry: the top-level steps of the load order, then `startApp`.
// Steps that come with later work are named where they will run.

import { session } from './state.js';
import { invoke, accountRequest, reportFrontendError } from './services.js';
import { installErrorHandlers } from './errors.js';
import { captureViews, wireNavigation } from './frame.js';
import { wireGate } from '../account/gate.js';
import { renderAccountInfo } from '../account/account-info.js';
import { startApp } from './start.js';

// 1. Notification centre: later.
// 2. Front-end error handlers.
installErrorHandlers(window, reportFrontendError);
// 3. Launcher-update toggles, 4. game-update preferences and timer,
// 5. theme: later. Until then the style sheet's default, dark, applies.
// 6. Navigation; the top-bar menus and the support dialog come later.
captureViews();
wireNavigation();
// 7. Shutdown prompt, download settings, download progress listener: later.
// 8. Controls of the views; of them the account controls (the sign-in gate) exist so far.
wireGate({ accountRequest, invoke, session, openApp: renderAccountInfo });
// 9. Launcher update check at start: later.
// 10.
startApp();
