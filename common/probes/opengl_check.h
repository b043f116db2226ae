// The result of the engine's OpenGL check program on this machine, stored
// machine-wide as "OpenglDemoResult" under the product's "Env" key. While no
// result is stored, the first process that asks runs the check once in the
// background; a stored 0 is final.
#pragma once

// Stands for "no result yet"; never stored.
inline constexpr int kNoOpenglDemoResult = -10240;

// The stored result, or kNoOpenglDemoResult; then, once per process, starts
// the check on a detached thread without waiting for it.
int GetOpenglDemoResult();

// Runs "opengl_checker.exe" of the engine's installed folder, without
// administrator rights, hidden, in that folder, and stores its exit code.
// Runs nothing when 0 is stored or the program is missing (result 0, nothing
// stored). A program that cannot be started stores nothing (so a later
// process tries again); the result is then the Windows error.
int RunOpenglChecker();
