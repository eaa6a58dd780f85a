#!/usr/bin/env bash
# plumo_configure of tools/setup.sh, which ./play, ./test and ./fuzz configure
# their build directories with: a directory configured once follows the
# options it is given later. Configured again with the same options it is
# left alone (cmake does not run); a changed option reaches the cache, and an
# option no longer given goes back to its default instead of staying as the
# old cache had it. Each configuration is the project's own, without tests
# and benchmarks (a few seconds).
set -u
root=${PLUMO_SOURCE_DIR:?}
source "$root/tools/setup.sh"
build=$(mktemp -d "${TMPDIR:-/tmp}/plumo-setup-options.XXXXXX")
trap 'rm -rf "$build"' EXIT

fail() {
    echo "FAIL: $*" >&2
    exit 1
}
# cached NAME: the value of NAME in the build directory's cache.
cached() {
    sed -n "s/^$1:[A-Z]*=//p" "$build/CMakeCache.txt"
}
# configure OPTIONS...: plumo_configure into the scratch directory; its output
# goes to $build/output.
configure() {
    plumo_configure "$build" -DPLUMO_TESTS=OFF -DPLUMO_BENCH=OFF "$@" >"$build/output" 2>&1 ||
        fail "plumo_configure $*: $(cat "$build/output")"
}

configure -DCMAKE_BUILD_TYPE=Debug -DPLUMO_WERROR=ON
[ "$(cached CMAKE_BUILD_TYPE)" = Debug ] || fail "first configuration: CMAKE_BUILD_TYPE is '$(cached CMAKE_BUILD_TYPE)'"
[ "$(cached PLUMO_WERROR)" = ON ] || fail "first configuration: PLUMO_WERROR is '$(cached PLUMO_WERROR)'"

configure -DCMAKE_BUILD_TYPE=Debug -DPLUMO_WERROR=ON
[ ! -s "$build/output" ] || fail "the same options configured again: $(cat "$build/output")"

configure -DCMAKE_BUILD_TYPE=Release -DPLUMO_WERROR=ON
[ "$(cached CMAKE_BUILD_TYPE)" = Release ] || fail "a changed option: CMAKE_BUILD_TYPE is '$(cached CMAKE_BUILD_TYPE)', not Release"

configure -DCMAKE_BUILD_TYPE=Release
[ "$(cached PLUMO_WERROR)" = OFF ] || fail "a dropped option: PLUMO_WERROR is '$(cached PLUMO_WERROR)', not its default OFF"
[ "$(cached CMAKE_BUILD_TYPE)" = Release ] || fail "a dropped option: CMAKE_BUILD_TYPE is '$(cached CMAKE_BUILD_TYPE)'"
echo "plumo_configure followed every change of the options"
