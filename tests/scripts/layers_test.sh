#!/usr/bin/env bash
# The layer check: each library of the build may include the headers of its
# own folder and of the layers below it, and no other header of the product.
# The table below states the architecture on its own; for every include view
# the build made, a header of each allowed folder must preprocess and one
# header of every other folder must not. A wrong edge in CMakeLists.txt, a
# view that shows a whole folder tree (a backend's headers to the game code)
# or the project root on a library's path fails here.
set -u
root=${PLUMO_SOURCE_DIR:?}
views=${PLUMO_BINARY_DIR:?}/layers
compiler=${CXX:-c++}

client="core platform wire protocol board_rows engine opponents ui startup dispatch"
declare -A allowed=(
    [plumo_core]="core"
    [plumo_wire]="wire core"
    [plumo_recording]="recording wire core"
    [plumo_board_rows]="board_rows core"
    [plumo_platform]="platform core"
    [plumo_platform_window_core]="platform/window_core platform core"
    [plumo_platform_sdl]="platform/sdl platform/window_core platform core"
    [plumo_platform_headless]="platform/headless platform/window_core platform core"
    [plumo_protocol]="protocol platform wire core"
    [plumo_engine]="engine protocol board_rows platform wire core"
    [plumo_opponents]="opponents engine protocol board_rows platform wire core"
    [plumo_ui]="ui opponents engine protocol board_rows platform wire core"
    [plumo_startup]="startup ui opponents engine protocol board_rows platform wire core"
    [plumo_dispatch]="$client"
    [plumo]="client $client platform/sdl"
    [plumo_server_system]="server/system core"
    [plumo_server_wait]="server/wait core"
    [plumo_server_wait_epoll]="server/wait/epoll server/wait core"
    [plumo_server_wait_poll]="server/wait/poll server/wait core"
    [plumo_server]="server recording server/system server/wait wire board_rows core"
    [kobalserv]="server recording server/system server/wait wire board_rows core"
    [plumo_bot]="bot $client"
    [kobalbot]="bot $client platform/headless"
    [plumo_replay]="replay recording ui opponents engine protocol board_rows platform wire core"
    [kobalreplay]="replay recording ui opponents engine protocol board_rows platform wire core platform/sdl"
)

# Every folder of the product that holds headers.
folders=$(cd "$root" && find . -path ./build -prune -o -path ./tests -prune -o -path ./bench -prune \
    -o -path ./fuzzing -prune -o -path ./tools -prune -o -name '*.h' -printf '%h\n' | sed 's|^\./||' | sort -u)
[ -n "$folders" ] || { echo "FAIL: no headers found under $root" >&2; exit 1; }

# Quoted includes are also looked up beside the including file; for the probes
# read from standard input that is the working directory, so it is an empty one.
scratch=$(mktemp -d "${TMPDIR:-/tmp}/plumo-layers.XXXXXX")
trap 'rm -rf "$scratch"' EXIT
cd "$scratch" || exit 1

flags=$(pkg-config --cflags sdl2 SDL2_ttf fontconfig 2>/dev/null)
failures=0
fail() {
    echo "FAIL: $*" >&2
    failures=$((failures + 1))
}
# preprocesses TEXT with VIEW as the only project include folder
preprocesses() {
    # shellcheck disable=SC2086
    printf '%s\n' "$2" | "$compiler" -std=c++20 -E -P $flags -I "$1" -x c++ - >/dev/null 2>&1
}

for view in "$views"/*/; do
    view=${view%/}
    name=$(basename "$view")
    if [ -z "${allowed[$name]+set}" ]; then
        fail "the build has a view $name that this table does not know: add its layer here"
        continue
    fi
    for folder in $folders; do
        first=$(cd "$root/$folder" && ls -- *.h | head -n 1)
        if [[ " ${allowed[$name]} " == *" $folder "* ]]; then
            all=""
            for header in "$root/$folder"/*.h; do
                all+="#include \"$folder/$(basename "$header")\""$'\n'
            done
            preprocesses "$view" "$all" || fail "$name cannot include the headers of $folder/, which lies below it"
        elif preprocesses "$view" "#include \"$folder/$first\""; then
            fail "$name can include $folder/$first, which it must not see"
        fi
    done
    unset "allowed[$name]"
done
for missing in "${!allowed[@]}"; do
    fail "the build made no include view for $missing"
done

[ "$failures" -eq 0 ] || exit 1
echo "layers: every view shows exactly the folders below it"
