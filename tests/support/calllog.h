// The platform's log of the DOS calls made, as the tests read it: the log of this
// process, or one that a child run brought back, and the calls of one function in it.
#pragma once
#include <cstdint>
#include <vector>

#include "platform/test/hooks.h"

// The calls logged in this process since the last hook_reset or hook_log_clear.
std::vector<HookCall> logged_calls();

// The calls whose AH is ah: of the given log, or of this process's.
std::vector<HookCall> calls_with(const std::vector<HookCall> &calls, uint8_t ah);
std::vector<HookCall> calls_with(uint8_t ah);
