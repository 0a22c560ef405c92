#!/usr/bin/env bash
# The question answered from real terminal emulators: xterm and urxvt under a virtual
# display server, keys pressed through the X test extension, as an operator presses
# them. Each key must give the answer the PC gives: Shift-F6 and Alt-2 say yes, Alt-F7
# says no, and a key that must be ignored leaves the question to the key after it.
# And the screen at the question, taken from the display: under GNU screen in an xterm
# with a white background, every cell of the 80 x 25 stands on black.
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

# Waits up to TENTHS tenths of a second for the run in the emulator to end (its shell
# writes GAME/term as it does), then closes the emulator: end_term GAME [TENTHS]
end_term() {
    local game=$1 tenths=${2:-0}
    for _ in $(seq "$tenths"); do
        [ -e "$game/term" ] && break
        sleep 0.1
    done
    kill "$term_pid" 2>/dev/null
    wait "$term_pid" 2>/dev/null
    term_pid=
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
        end_term "$game"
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
    end_term "$game" 100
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

# The share of black pixels in each character cell of an xterm window's image (xwd's
# format), 80 x 25 cells inside a border of 2 pixels; prints the cells that are not
# mostly black, and exits 1 when there are any. A glyph covers well under half a cell,
# so a cell painted black is mostly black whatever it holds; a cell left in the
# terminal's own white is not black at all.
cells_black() {
    python3 - "$1" <<'PY'
import struct, sys
d = open(sys.argv[1], 'rb').read()
h = struct.unpack('>25I', d[:100])
size, width, height, bpp, bpl, ncolors = h[0], h[4], h[5], h[11], h[12], h[19]
if bpp != 32:
    sys.exit('not 32 bits a pixel: %d' % bpp)
px = d[size + 12 * ncolors:]
order = h[7]  # 0: least significant byte first
def black(x, y):
    v = px[y * bpl + 4 * x: y * bpl + 4 * x + 4]
    n = int.from_bytes(v, 'little' if order == 0 else 'big')
    return n & 0xFFFFFF == 0
border = 2
cw, ch = (width - 2 * border) // 80, (height - 2 * border) // 25
if cw < 4 or ch < 6:
    sys.exit('window of %dx%d is no 80 x 25' % (width, height))
bad = []
for r in range(25):
    for c in range(80):
        x0, y0 = border + c * cw, border + r * ch
        k = sum(black(x, y) for y in range(y0, y0 + ch) for x in range(x0, x0 + cw))
        if 2 * k < cw * ch:
            bad.append('%d,%d' % (r + 1, c + 1))
if bad:
    print('%d cells not on black, first %s' % (len(bad), ' '.join(bad[:8])))
    sys.exit(1)
PY
}

# GNU screen, which erases in the terminal's own background, in an xterm whose own
# background is white: the whole 80 x 25 on black at the question.
screen_case() {
    local game="$work/game-screen" win tenths=0
    mkdir "$game"
    cp "$maplst" "$game/MAP.LST"
    printf 'startup_message off\n' >"$work/screenrc"
    mkdir -m 700 "$work/screens"
    SCREENDIR="$work/screens" xterm -bg white -fg black -b 2 -geometry 80x25 \
        -e screen -c "$work/screenrc" bash -c "cd '$game' && '$prog'; echo \$TERM >'$game/term'" &
    term_pid=$!
    win=$(timeout 10 xdotool search --sync --pid "$term_pid" 2>/dev/null | head -1)
    if [ -z "$win" ] || ! at_question "$game"; then
        echo "FAIL: GNU screen in a white xterm: the program never reached the question"
        failures=$((failures + 1))
    else
        sleep 0.5 # drawn by the emulator, not only sent
        xwd -silent -id "$win" >"$work/screen.xwd"
        if out=$(cells_black "$work/screen.xwd"); then
            echo "ok: GNU screen in a white xterm: every cell of the 80 x 25 on black"
        else
            echo "FAIL: GNU screen in a white xterm: $out"
            failures=$((failures + 1))
        fi
        xdotool windowfocus --sync "$win"
        xdotool key n
        tenths=50
    fi
    end_term "$game" "$tenths"
}
if command -v screen >/dev/null && command -v xwd >/dev/null && command -v python3 >/dev/null; then
    screen_case
else
    echo "SKIP: GNU screen, xwd or python3 not installed: no look at the screen under GNU screen"
fi

[ "$failures" -eq 0 ] || { echo "$failures failed"; exit 1; }
