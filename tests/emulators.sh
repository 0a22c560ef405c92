#!/usr/bin/env bash
# The question answered from real terminal emulators: xterm and urxvt under a virtual
# display server, keys pressed through the X test extension, as an operator presses
# them. Each key must give the answer the PC gives: Shift-F6 and Alt-2 say yes, Alt-F7
# says no, and a key that must be ignored leaves the question to the key after it.
# Skips (77) when no display server or emulator can start here.
#   bash tests/emulators.sh PROGRAM MAP.LST
set -uo pipefail
prog=$1
maplst=$2

for tool in Xvfb xterm urxvt xdotool stty; do
    command -v "$tool" >/dev/null || { echo "SKIP: $tool is not installed"; exit 77; }
done

work=$(mktemp -d /tmp/sb-emulators-XXXXXX)
xvfb_pid=
term_pid=
cleanup() {
    [ -n "$term_pid" ] && kill "$term_pid" 2>/dev/null
    [ -n "$xvfb_pid" ] && kill "$xvfb_pid" 2>/dev/null
    wait 2>/dev/null
    rm -rf "$work"
}
trap cleanup EXIT

# A display of our own: the first free number from one picked by our process id.
for n in $(seq $((100 + $$ % 400)) $((120 + $$ % 400))); do
    [ -e "/tmp/.X11-unix/X$n" ] || [ -e "/tmp/.X$n-lock" ] && continue
    Xvfb ":$n" -screen 0 1024x768x24 -nolisten tcp >"$work/xvfb.log" 2>&1 &
    xvfb_pid=$!
    for _ in $(seq 50); do
        [ -e "/tmp/.X11-unix/X$n" ] && break
        kill -0 "$xvfb_pid" 2>/dev/null || break
        sleep 0.1
    done
    if [ -e "/tmp/.X11-unix/X$n" ]; then
        export DISPLAY=":$n"
        break
    fi
    xvfb_pid=
done
[ -n "$xvfb_pid" ] || { echo "SKIP: no display server would start"; cat "$work/xvfb.log"; exit 77; }

# The program started from the emulator, and waiting at the question: its terminal raw.
at_question() {
    local game=$1 pid
    for _ in $(seq 100); do
        for pid in $(pgrep -f -x -- "$prog" || true); do
            [ "$(readlink "/proc/$pid/cwd")" = "$game" ] || continue
            stty -F "/proc/$pid/fd/0" -a 2>/dev/null | grep -q -- '-icanon' && return 0
        done
        sleep 0.1
    done
    return 1
}

failures=0
# case NAME "EMULATOR AND ITS ARGUMENTS" KEY WANT: WANT is yes, no or ignored. After the
# key comes the other answer's key (n after an ignored one), which decides only if the
# first key did not.
case_() {
    local name=$1 args=$2 key=$3 want=$4 game
    game="$work/game-$RANDOM$RANDOM"
    mkdir "$game"
    cp "$maplst" "$game/MAP.LST"
    # shellcheck disable=SC2086
    $args -e bash -c "cd '$game' && '$prog'; echo \$? >'$game/exit'; echo \$TERM >'$game/term'" &
    term_pid=$!
    local win
    win=$(timeout 10 xdotool search --sync --pid "$term_pid" 2>/dev/null | head -1)
    if [ -z "$win" ] || ! at_question "$game"; then
        echo "FAIL: $name: the program never reached the question"
        failures=$((failures + 1))
        kill "$term_pid" 2>/dev/null
        wait "$term_pid" 2>/dev/null
        term_pid=
        return
    fi
    xdotool windowfocus --sync "$win"
    # shellcheck disable=SC2086
    xdotool key --delay 12 $key
    sleep 0.3
    case $want in
        no) xdotool key y ;;
        *) xdotool key n ;;
    esac
    for _ in $(seq 100); do
        [ -e "$game/term" ] && break
        sleep 0.1
    done
    kill "$term_pid" 2>/dev/null
    wait "$term_pid" 2>/dev/null
    term_pid=
    local got=no
    [ -e "$game/DUSTY.DAT" ] && got=yes
    [ "$want" = ignored ] && want=no
    if [ "$(cat "$game/exit" 2>/dev/null)" = 0 ] && [ "$got" = "$want" ]; then
        echo "ok: $name (TERM=$(cat "$game/term")): $key answers $4"
    else
        echo "FAIL: $name: $key: answered $got, exit $(cat "$game/exit" 2>/dev/null), wanted $4"
        failures=$((failures + 1))
    fi
}

xterm_esc="xterm -xrm XTerm*metaSendsEscape:true"
case_ "xterm, metaSendsEscape" "$xterm_esc" shift+F6 yes
case_ "xterm, metaSendsEscape" "$xterm_esc" alt+F7 no
case_ "xterm, metaSendsEscape" "$xterm_esc" alt+2 yes
case_ "xterm, metaSendsEscape" "$xterm_esc" Menu ignored
case_ "xterm, metaSendsEscape" "$xterm_esc" Escape ignored
# Esc, then y 12 ms later: two keys, not Alt-Y.
case_ "xterm, metaSendsEscape" "$xterm_esc" "Escape y" yes
case_ "xterm as installed (8-bit Alt)" "xterm" alt+2 ignored
case_ "urxvt" "urxvt" shift+F6 yes
case_ "urxvt" "urxvt" alt+F7 no
case_ "urxvt" "urxvt" alt+2 yes
case_ "urxvt" "urxvt" "Escape y" yes
# urxvt's Menu key sends what its Shift-F6 sends: the two cannot be told apart.

[ "$failures" -eq 0 ] || { echo "$failures failed"; exit 1; }
