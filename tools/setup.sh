# Shared by ./play, ./test and ./fuzz: installs missing Debian packages, then
# configures and builds one build directory. Source it, then call
# plumo_setup <build-dir> <cmake options...> (or plumo_configure alone).

plumo_root=$(cd "$(dirname "${BASH_SOURCE[0]}")/.." && pwd)

# plumo_install_packages [LIST]: installs the packages of LIST (a file like
# tools/debian-packages.txt, the default) that are missing.
plumo_install_packages() {
    local list=${1:-$plumo_root/tools/debian-packages.txt} wanted missing=()
    wanted=$(grep -v '^\s*#' "$list" | grep -v '^\s*$')
    for package in $wanted; do
        if ! dpkg-query -W -f='${Status}' "$package" 2>/dev/null | grep -q 'install ok installed'; then
            missing+=("$package")
        fi
    done
    [ ${#missing[@]} -eq 0 ] && return 0

    echo "Installing Debian packages: ${missing[*]}"
    local sudo=""
    if [ "$(id -u)" -ne 0 ]; then
        if command -v sudo >/dev/null 2>&1; then
            sudo="sudo"
        else
            echo "error: these packages are missing and this is not root and has no sudo:" >&2
            echo "  ${missing[*]}" >&2
            echo "Install them as root (apt-get install ${missing[*]}) and run this again." >&2
            return 1
        fi
    fi
    if ! command -v apt-get >/dev/null 2>&1; then
        echo "error: apt-get not found; install these packages by hand: ${missing[*]}" >&2
        return 1
    fi
    $sudo env DEBIAN_FRONTEND=noninteractive apt-get update -qq || return 1
    $sudo env DEBIAN_FRONTEND=noninteractive apt-get install -y -qq --no-install-recommends "${missing[@]}" || return 1
}

# plumo_configure BUILD_DIR CMAKE_OPTIONS...: configures the build directory
# unless it was configured with these very options and the same compilers (CC
# and CXX as set now). A cache keeps every option it was once given, so a
# changed or dropped option, or another compiler, starts a fresh cache
# (cmake --fresh); the objects stay and only what the change touches is
# rebuilt. What it was configured with is written to
# BUILD_DIR/plumo-configured-with once the configuration succeeded.
plumo_configure() {
    local build_dir=$1
    shift
    local stamp="$build_dir/plumo-configured-with" wanted
    wanted=$(printf '%s\n' "CC=${CC:-}" "CXX=${CXX:-}" "$@")
    if [ -f "$build_dir/CMakeCache.txt" ] && [ -f "$stamp" ] && [ "$(cat "$stamp")" = "$wanted" ]; then
        return 0
    fi
    local fresh=()
    [ -f "$build_dir/CMakeCache.txt" ] && fresh=(--fresh)
    rm -f "$stamp"
    cmake "${fresh[@]+"${fresh[@]}"}" -S "$plumo_root" -B "$build_dir" "$@" || return 1
    printf '%s\n' "$wanted" >"$stamp"
}

plumo_setup() {
    local build_dir=$1
    shift
    plumo_install_packages || return 1
    plumo_configure "$build_dir" "$@" || return 1
    cmake --build "$build_dir" -j "$(nproc)" || return 1
}
