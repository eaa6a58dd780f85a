#!/usr/bin/env bash
# The benchmark scripts check their numeric arguments as ./fuzz does, before
# they start an X server, a server or a client: each wrong form below ends
# the script at once with status 2 and one line saying why (see refusals.sh).
source "$(dirname "${BASH_SOURCE[0]}")/refusals.sh"

idle_cpu() {
    expect_refusal 2 "idle_cpu: $1" bash "$root/bench/idle_cpu.sh" "${@:2}"
}
relay_compare() {
    expect_refusal 2 "relay_compare: $1" bash "$root/bench/relay_compare.sh" "${@:2}"
}

idle_cpu "SECONDS must be a whole number above 0, not 'ten'" ten
idle_cpu "SECONDS must be a whole number above 0, not '0'" 0
idle_cpu "SECONDS must be a whole number above 0, not '-5'" -5
idle_cpu "SECONDS must be a whole number above 0, not '2.5'" 2.5
idle_cpu "too many arguments" 30 extra

relay_compare "ROUNDS must be a whole number above 0, not 'three'" build/release three
relay_compare "ROUNDS must be a whole number above 0, not '0'" build/release 0 10
relay_compare "SECONDS must be a whole number above 0, not '1e3'" build/release 3 1e3
relay_compare "SECONDS must be a whole number above 0, not '-1'" build/release 3 -1
relay_compare "too many arguments" build/release 3 10 extra
refusals_done "bench/idle_cpu.sh and bench/relay_compare.sh"
