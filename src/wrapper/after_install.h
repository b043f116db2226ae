// What a front-end does after an install: hand over to the store and create
// the desktop and start-menu links as the configuration and the user chose.
#pragma once

// Delivers the configured pseudo-protocol URI, or the URI for the app task or
// the store's window, and reports the outcome.
void LaunchMarketAfterInstall();

// The desktop link unless the user turned it off (then the mark keeps every
// later run from making it) or it was made before; the start-menu link when
// configured. The last step of an install: the record that the install has
// not ended is forgotten. The calling thread has COM initialised.
void CreateLinksAfterInstall();
