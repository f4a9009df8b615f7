#!/bin/sh
# The documentation cannot go stale. The library's reference builds from the headers with no
# warning: every public name documented (docs/reference/Doxyfile), and a name without a comment
# does fail it. Every program of docs/first-program.md is shown there whole and exactly as the
# file holds it (a line "`examples/first-program/PATH`:" names the file of the code block after
# it). The manual pages render with no warning of groff's. $ROOT is the repository.
set -eu
cd "$ROOT"
WORK=$(mktemp -d)
trap 'rm -rf "$WORK"' EXIT
fail() { echo "20-docs: $*"; exit 1; }

command -v doxygen >/dev/null 2>&1 || fail "doxygen is not installed (tools/deps/test/docs.txt)"
VEX_REFERENCE_OUT="$WORK/reference" doxygen docs/reference/Doxyfile >"$WORK/doxygen.log" 2>&1 ||
    { cat "$WORK/doxygen.log"; fail "the reference does not build without warnings"; }
[ -s "$WORK/reference/html/namespacevex_1_1console.html" ] || fail "no page for the console group"
# The same run over one more header, whose function has no comment, must fail.
mkdir "$WORK/undocumented"
printf 'namespace vex::console {\nint Undocumented();\n}\n' >"$WORK/undocumented/extra.h"
if { cat docs/reference/Doxyfile; echo "INPUT += $WORK/undocumented/extra.h"; } |
        VEX_REFERENCE_OUT="$WORK/reference-2" doxygen - >"$WORK/doxygen-2.log" 2>&1; then
    fail "an undocumented name does not fail the reference"
fi
grep -q "Undocumented" "$WORK/doxygen-2.log" || { cat "$WORK/doxygen-2.log"; fail "not named"; }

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
# The manual pages render without a warning of groff's (a character it cannot find shows as
# something else in man, and lintian warns of it in the package).
for page in man/*.1; do
    groff -man -Tutf8 -ww -z "$page" >"$WORK/groff.log" 2>&1 || true
    [ ! -s "$WORK/groff.log" ] || { cat "$WORK/groff.log"; fail "$page does not render cleanly"; }
done
echo "docs: the reference builds with every name documented; the guide shows its programs exactly;" \
    "the manual pages render cleanly"
