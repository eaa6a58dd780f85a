#!/usr/bin/env bash
# Every command block of README.md and docs/ is one that
# tools/check_commands.sh knows how to check (its --docs step), so a page
# that gains or loses a command without its check fails here, in ./test,
# before CI runs the long checks. A copy of the pages with a command added,
# one with a command gone, and one with an unmarked block must fail too.
set -u
root=${PLUMO_SOURCE_DIR:?}
failures=0
fail() {
    echo "FAIL: $*" >&2
    failures=$((failures + 1))
}

bash "$root/tools/check_commands.sh" --docs >/dev/null || fail "the pages and tools/check_commands.sh's list disagree (output above)"

copy=$(mktemp -d "${TMPDIR:-/tmp}/plumo-doc-commands.XXXXXX")
trap 'rm -rf "$copy"' EXIT
# expect_refused WHAT EDIT: a fresh copy of the pages, changed by the shell
# command EDIT, must be refused by the copy's --docs step.
expect_refused() {
    local what=$1 edit=$2
    rm -rf "$copy/tree"
    mkdir -p "$copy/tree/tools" "$copy/tree/docs"
    cp "$root/tools/check_commands.sh" "$copy/tree/tools/"
    cp "$root/README.md" "$copy/tree/"
    cp "$root"/docs/*.md "$copy/tree/docs/"
    (cd "$copy/tree" && eval "$edit")
    if bash "$copy/tree/tools/check_commands.sh" --docs >/dev/null 2>&1; then
        fail "a page with $what passed the --docs step"
    fi
}
expect_refused "a command nobody checks" "printf '\n\`\`\`sh\nkobalbot 127.0.0.1\n\`\`\`\n' >>docs/bot.md"
expect_refused "a checked command gone" "sed -i '/^man kobalbot\$/d' docs/bot.md"
expect_refused "a block marked neither sh nor text" "printf '\n\`\`\`\nls\n\`\`\`\n' >>README.md"

[ "$failures" -eq 0 ] || exit 1
echo "the commands of README.md and docs/ all have their checks"
