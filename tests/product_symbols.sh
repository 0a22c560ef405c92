#!/usr/bin/env bash
# Fails when a shipped program holds a symbol of the test machinery: the hooks, their
# state, their log and clock script, or a function that only tests call.
#   bash tests/product_symbols.sh PROGRAM...
set -euo pipefail
banned='\b(hook_[A-Za-z0-9_]*|plat_hooks|HookState|HookCall|io_result|mem_largest_free|log_store|script_store|log_attached|recount_faults|hooked_[A-Za-z0-9_]*)\b'
status=0
for prog in "$@"; do
    # Every symbol, the local ones too, with the C++ names read back.
    if found=$(nm -C "$prog" | grep -E "$banned"); then
        echo "$prog holds test machinery:"
        echo "$found"
        status=1
    fi
done
[ "$status" -eq 0 ] && echo "no test machinery in: $*"
exit "$status"
