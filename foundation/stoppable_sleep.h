// A pause of the calling thread that a stop request cuts short.
#pragma once

#include <chrono>
#include <stop_token>

// Sleeps `pause`, or less once stop is requested. It looks at the token in
// short slices instead of waiting on it: a wait that registers a
// std::stop_callback (condition_variable_any with a stop token) can hang in
// the callback's destructor with this toolchain's C++ library when the stop
// arrives just as the wait ends. The destructor waits on a semaphore whose
// wake-up gets lost, and the thread that asked to stop then waits for it too.
void SleepUnlessStopped(std::chrono::milliseconds pause, std::stop_token stop);
