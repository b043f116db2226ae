// Removal of the "GET_VT" driver service that the virtualisation probe
// installs for one query: stopped and deleted before it is created and after
// it was used.
#pragma once

// True when the service existed and the stop and delete were sent (their own
// results are not checked); false when the service manager or the service
// cannot be opened, in which case nothing changes.
bool StopAndDeleteGetVtService();
