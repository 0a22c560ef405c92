// Test hooks of the world tool: every entry of its host table (world/host.h) wrapped
// before main, so that a test can count the tool's host calls and refuse any one of
// them. Linked into the tests only; the tool neither calls them nor knows of them.
#pragma once
#include <cstddef>
#include <string>

// Counting from zero again, nothing refused, the log emptied.
void whook_reset();
// The nth host call from now (1 for the next) fails with err; every other goes
// through. A close or closedir refused has still closed, as the host's own do; a
// waitpid refused has still reaped the child, so that none is left behind.
void whook_refuse_call(long n, int err);
// The host calls made since the last whook_reset.
long whook_calls();
// The entry's name of call i (from 1) since the last reset: "openat", "write", ...
// (the first 65,536 are kept).
std::string whook_call_name(long i);
