// The page script's entry: the top-level steps of Part 5.101's load order, then `startApp`.
// Steps whose Parts come with later issues are named where they will run.

import { session } from './state.js';
import { invoke, accountRequest, reportFrontendError } from './services.js';
import { installErrorHandlers } from './errors.js';
import { captureViews, wireNavigation } from './frame.js';
import { wireGate } from '../account/gate.js';
import { renderAccountInfo } from '../account/account-info.js';
import { startApp } from './start.js';

// 1. Notification centre (Part 5.103): later issue.
// 2. Front-end error handlers (Part 5.102).
installErrorHandlers(window, reportFrontendError);
// 3. Launcher-update toggles (Part 5.105), 4. game-update preferences and timer (Part 5.143),
// 5. theme (Part 5.105): later issues. Until then the style sheet's default, dark, applies.
// 6. Navigation; the top-bar menus and the support dialog (Part 5.104) come later.
captureViews();
wireNavigation();
// 7. Shutdown prompt, download settings, download progress listener (Parts 5.141, 5.142): later.
// 8. Controls of the views; of them the account controls (the sign-in gate) exist so far.
wireGate({ accountRequest, invoke, session, openApp: renderAccountInfo });
// 9. Launcher update check at start (Part 5.105): later issue.
// 10.
startApp();
