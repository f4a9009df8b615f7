#!/bin/sh
# The declared format (.clang-format) holds for every C++ file of the repository.
set -eu
cd "$ROOT"
format=clang-format-16
command -v "$format" >/dev/null 2>&1 || { echo "format: $format is not installed (tools/deps/test/base.txt)" >&2; exit 1; }
git ls-files '*.cpp' '*.h' | xargs "$format" --dry-run --Werror
echo "format: every C++ file as .clang-format declares"
