// The platform's call log as a list, and its one filter.
#include "tests/support/calllog.h"

std::vector<HookCall> logged_calls()
{
    std::vector<HookCall> v;
    for (size_t i = 0; i < hook_log_size(); i++)
        v.push_back(hook_log_at(i));
    return v;
}

std::vector<HookCall> calls_with(const std::vector<HookCall> &calls, uint8_t ah)
{
    std::vector<HookCall> v;
    for (const HookCall &c : calls)
        if ((c.in.ax >> 8) == ah)
            v.push_back(c);
    return v;
}

std::vector<HookCall> calls_with(uint8_t ah)
{
    return calls_with(logged_calls(), ah);
}
