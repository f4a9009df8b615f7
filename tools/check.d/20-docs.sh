#!/bin/sh
# The documentation cannot go stale: every program of docs/first-program.md is shown there whole
# and exactly as the file holds it (a line "`examples/first-program/PATH`:" names the file of the
# code block after it). $ROOT is the repository.
set -eu
cd "$ROOT"
WORK=$(mktemp -d)
trap 'rm -rf "$WORK"' EXIT
fail() { echo "20-docs: $*"; exit 1; }

guide=docs/first-program.md
# Each shown file's block, as the guide has it, into $WORK/shown/PATH.
awk -v out="$WORK/shown" '
    /^`examples\/first-program\/[^`]*`:$/ { name = substr($0, 2, length($0) - 3); want = 1; next }
    want && /^```/ { want = 0; inside = 1; file = out "/" name; n = split(file, p, "/");
                     dir = substr(file, 1, length(file) - length(p[n]) - 1);
                     system("mkdir -p \"" dir "\""); printf "" > file; next }
    inside && /^```$/ { inside = 0; close(file); next }
    inside { print > file }
' "$guide"
for f in $(git ls-files examples/first-program); do
    [ -e "$WORK/shown/$f" ] || fail "$guide does not show $f"
    cmp -s "$f" "$WORK/shown/$f" || { diff -u "$f" "$WORK/shown/$f" || true; fail "$guide shows $f otherwise than it is"; }
done
echo "docs: the guide shows its programs exactly"
