#!/usr/bin/env bash
# The Windows zip runs on a bare Windows: it holds exactly the three programs
# and the README.txt, in one folder, and each program imports only DLLs that
# every Windows 10/11 has (no C or C++ runtime DLL of the compiler's).
#
# package_test.sh OBJDUMP ZIP
set -euo pipefail
objdump=$1
zip=$2
work=$(mktemp -d)
trap 'rm -rf "$work"' EXIT

# The system's own DLLs; names compare without case, as Windows loads them.
allowed="kernel32.dll user32.dll gdi32.dll ws2_32.dll shell32.dll advapi32.dll msvcrt.dll
imm32.dll ole32.dll comctl32.dll bcrypt.dll winmm.dll"

status=0
name=$(basename "$zip" .zip)
python3 - "$zip" "$work" <<'PY' || status=1
import sys, zipfile
path, work = sys.argv[1], sys.argv[2]
with zipfile.ZipFile(path) as z:
    names = sorted(n for n in z.namelist() if not n.endswith('/'))
    folder = path.rsplit('/', 1)[-1][:-len('.zip')]
    wanted = sorted(folder + '/' + n for n in ['README.txt', 'kobalbot.exe', 'kobalserv.exe', 'plumo.exe'])
    if names != wanted:
        print(f"the zip holds {names}, not {wanted}")
        sys.exit(1)
    readme = z.read(folder + '/README.txt')
    if b'\n' in readme.replace(b'\r\n', b''):
        print("README.txt has lines that do not end in CR LF (Notepad of older Windows shows one long line)")
        sys.exit(1)
    z.extractall(work)
PY
for program in plumo kobalserv kobalbot; do
    exe="$work/$name/$program.exe"
    [ -f "$exe" ] || { echo "no $program.exe in the zip"; status=1; continue; }
    imports=$("$objdump" -p "$exe" | sed -n 's/^\s*DLL Name: //p' | tr 'A-Z' 'a-z' | sort -u)
    [ -n "$imports" ] || { echo "$program.exe: no import table read"; status=1; }
    for dll in $imports; do
        if ! grep -qw -- "$dll" <<<"$allowed"; then
            echo "$program.exe imports $dll, which a bare Windows does not have"
            status=1
        fi
    done
    echo "$program.exe imports: $(echo $imports)"
done
exit $status
