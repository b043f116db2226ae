// A look, for tests, into the work done in the places the user can write:
// each such place calls ProbeUserWork with its name from inside its
// ActingAsUser scope, right where it opens, creates or removes entries, so a
// test can read the thread's token at that moment (Wine does not check file
// access against it, so a refused open shows nothing there).
#pragma once

#include <functional>
#include <string_view>

using UserWorkProbe = std::function<void(std::string_view place)>;

// Nothing happens without a probe; an empty function removes it.
void SetUserWorkProbeForTesting(UserWorkProbe probe);
void ProbeUserWork(std::string_view place);
