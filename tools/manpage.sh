#!/usr/bin/env bash
# Makes a man page (roff) from a plain-text source, at build time:
#
#     tools/manpage.sh SOURCE OUTPUT [PROGRAM]
#
# The source is plain text in a few conventions, so that it reads well as it
# is and needs no converter beyond this script:
#
#   first line            NAME SECTION "TITLE"           (becomes .TH)
#   = HEADING             a section heading              (.SH)
#   empty line            a new paragraph                (.PP)
#   * TERM :: TEXT        a tagged paragraph, TERM in bold (.TP)
#   line indented by 4    kept as typed, in a block      (.nf ... .fi)
#   @HELP@                the output of `PROGRAM --help`, kept as typed
#   `word`                in bold
#
# A program's options live in one place, its --help text: the page shows that
# text rather than a copy that could drift from it.
set -euo pipefail
if [ $# -lt 2 ] || [ $# -gt 3 ]; then
    echo "usage: manpage.sh SOURCE OUTPUT [PROGRAM]" >&2
    exit 2
fi
source_file=$1
output=$2
program=${3:-}

help_text=""
if grep -q '^@HELP@$' "$source_file"; then
    if [ -z "$program" ]; then
        echo "manpage.sh: $source_file asks for @HELP@ but no PROGRAM was given" >&2
        exit 2
    fi
    # The sanitizers of a test build must not add their reports to the page.
    help_text=$(ASAN_OPTIONS=detect_leaks=0 "$program" --help) || {
        echo "manpage.sh: '$program --help' failed" >&2
        exit 1
    }
fi

HELP_TEXT=$help_text awk '
# Escapes roff: backslashes, dashes (so that options stay options when
# copied), and a leading dot or quote that would read as a request.
function escape(text) {
    gsub(/\\/, "\\e", text)
    gsub(/-/, "\\-", text)
    if (text ~ /^[.\047]/) text = "\\&" text
    return text
}
function inline(text) {
    text = escape(text)
    while (match(text, /`[^`]+`/)) {
        text = substr(text, 1, RSTART - 1) "\\fB" substr(text, RSTART + 1, RLENGTH - 2) "\\fR" substr(text, RSTART + RLENGTH)
    }
    return text
}
function close_block() {
    if (in_block) { print ".fi"; print ".RE"; in_block = 0 }
}
NR == 1 {
    name = $1; section = $2
    title = $0; sub(/^[^ ]+ [^ ]+ */, "", title)
    printf ".TH %s %s %s\n", toupper(name), section, title
    next
}
/^@HELP@$/ {
    close_block()
    print ".PP"
    print ".nf"
    count = split(ENVIRON["HELP_TEXT"], lines, "\n")
    for (i = 1; i <= count; i++) print (lines[i] == "" ? "" : escape(lines[i]))
    print ".fi"
    next
}
/^= / { close_block(); print ".SH " escape(substr($0, 3)); next }
/^$/ { close_block(); print ".PP"; next }
/^    / {
    if (!in_block) { print ".RS 4"; print ".nf"; in_block = 1 }
    print escape(substr($0, 5))
    next
}
/^\* .* :: / {
    close_block()
    term = substr($0, 3); sub(/ :: .*/, "", term)
    text = $0; sub(/^\* .* :: /, "", text)
    print ".TP"
    print "\\fB" escape(term) "\\fR"
    print inline(text)
    next
}
{ close_block(); print inline($0) }
END { close_block() }
' "$source_file" > "$output.tmp"
mv "$output.tmp" "$output"
