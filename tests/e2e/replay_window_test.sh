#!/usr/bin/env bash
# The real kobalreplay in a window under Xvfb, keys typed through XTEST: a
# paused replay shows the same picture however long it waits and goes on
# when Space is pressed again; + and - (both keyboard parts) double and halve
# the speed; Right jumps 10 s ahead; Escape ends the program. The program
# logs each key's effect, which says what the status line shows.
source "$(dirname "${BASH_SOURCE[0]}")/../../tools/lib/e2e.sh"

: "${PLUMO_BINARY_DIR:?}"
replay=$PLUMO_BINARY_DIR/kobalreplay
writer=$PLUMO_BINARY_DIR/tests/recording_writer
[ -x "$replay" ] && [ -x "$writer" ] || { e2e_log "kobalreplay or recording_writer not built: skipped"; exit 77; }
e2e_start_xvfb
e2e_tmpdir_into work

"$writer" "$work/watched.kobalrec" 120 || e2e_fail "cannot write the recording"
E2E_LOG=$work/replay.log e2e_start "$replay" "$work/watched.kobalrec"
replay_pid=$E2E_LAST_PID
window=$(e2e_wait_window watched.kobalrec) || e2e_fail "no replay window"

# shot NAME: the window's pixels, raw, without anything that changes per capture.
shot() {
    import -window "$window" "rgb:$work/$1.rgb" 2>/dev/null || e2e_fail "screenshot $1 failed"
}

sleep 1
e2e_key "$window" space
e2e_wait_log "$work/replay.log" "Pause bei" "Space pauses"
shot paused1
sleep 1.5
shot paused2
cmp -s "$work/paused1.rgb" "$work/paused2.rgb" || e2e_fail "the picture changed while paused"
paused_at=$(grep -o 'Pause bei [0-9]*:[0-9]*' "$work/replay.log" | tail -n 1 | cut -d' ' -f3)

# Paused, Right jumps exactly 10 s.
e2e_key "$window" Right
e2e_wait_log "$work/replay.log" "Sprung auf" "Right jumps"
jumped_to=$(grep -o 'Sprung auf [0-9]*:[0-9]*' "$work/replay.log" | tail -n 1 | cut -d' ' -f3)
seconds() { echo $((10#${1%%:*} * 60 + 10#${1##*:})); }
e2e_expect_eq "$(seconds "$jumped_to")" "$(($(seconds "$paused_at") + 10))" "Right from $paused_at"
shot jumped
cmp -s "$work/paused2.rgb" "$work/jumped.rgb" && e2e_fail "the picture did not change with the jump"

e2e_key "$window" space
e2e_wait_log "$work/replay.log" "Weiter bei" "Space goes on"
sleep 1.5
shot going
cmp -s "$work/jumped.rgb" "$work/going.rgb" && e2e_fail "the picture stood still after Space"

e2e_key "$window" plus
e2e_wait_log "$work/replay.log" "Tempo 2x" "+ doubles"
e2e_key "$window" KP_Add
e2e_wait_log "$work/replay.log" "Tempo 4x" "keypad + doubles"
e2e_key "$window" minus KP_Subtract minus
e2e_wait_log "$work/replay.log" "Tempo 1/2x" "- and keypad - halve"

e2e_key "$window" Escape
e2e_wait_exit "$replay_pid" 10 || e2e_fail "Escape did not end kobalreplay"
e2e_expect_eq "$E2E_STATUS" 0 "exit status after Escape"
e2e_log "ok (pause held the picture, Right +10 s, + and - on both keyboard parts, Escape ended)"
