// Internal to platform/: the state the test hooks set and the DOS stand-ins read.
// The record is defined, zeroed, in int21.cpp so the product has it; only sb_hooks,
// which tests alone link, writes it, and only sb_hooks owns the big log and script arrays.
#pragma once
#include <cstddef>
#include <cstdint>

#include "platform/hooks.h"

constexpr size_t HOOK_LOG_CAP = 8192;
constexpr size_t HOOK_SCRIPT_CAP = 16384;

struct HookState {
    bool faults;               // some refusal or short write set: look closer
    uint16_t refuse_code[256]; // by AH
    int32_t refuse_times[256]; // calls still refused; negative: for good; 0: none
    int32_t refuse_skip[256];  // calls still let through before the refusals begin
    uint16_t short_max;
    int32_t short_times; // as refuse_times, for function 40h
    int32_t short_skip;  // as refuse_skip, for function 40h
    uint8_t version;     // major version 30h reports; 0: the default

    // Clock readings to hand out instead of the host's: a frozen clock is a script of one.
    const HookClock *script; // storage in sb_hooks
    size_t script_n, script_pos;

    HookCall *log; // null in the product: nothing is logged
    size_t log_n;
};

extern HookState plat_hooks;
