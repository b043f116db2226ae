// The accounts behind tokens: the user a token belongs to, and the user whose
// programs the installer serves (the account of its own token, or the console
// session's user when the installer runs as SYSTEM).
#pragma once

#include <windows.h>

#include <functional>
#include <vector>

// A SID held as its bytes; empty when there is none.
using SidBytes = std::vector<BYTE>;

// The user SID of `token` (which needs TOKEN_QUERY); empty when it cannot be
// read.
SidBytes TokenUserSid(HANDLE token);

// The user of the process token, or, when that is SYSTEM, the user signed in
// at the console; empty when neither can be read (SYSTEM with nobody at the
// console).
SidBytes InteractiveUserSid();

// The same rule over given accounts: `process_user` unless it is SYSTEM,
// then what `console_user` gives.
SidBytes InteractiveUserSid(const SidBytes& process_user, const std::function<SidBytes()>& console_user);
