#!/bin/sh
# Installs the Debian packages the build and the tests need (tools/deps/*.txt), skipping the
# ones already present. Run as root, or as a user who may use sudo.
set -eu
ROOT=$(cd "$(dirname "$0")/.." && pwd)

wanted=$(sed 's/#.*//' "$ROOT"/tools/deps/*.txt | tr -s ' \t' '\n' | grep -v '^$' | sort -u)
missing=""
for pkg in $wanted; do
    status=$(dpkg-query -W -f='${Status}' "$pkg" 2>/dev/null || true)
    case "$status" in
        *"install ok installed"*) ;;
        *) missing="$missing $pkg" ;;
    esac
done
[ -z "$missing" ] && exit 0

echo "Installing:$missing"
as_root=""
[ "$(id -u)" -eq 0 ] || as_root="sudo"
export DEBIAN_FRONTEND=noninteractive
$as_root apt-get update -qq
# shellcheck disable=SC2086
$as_root apt-get install -y -qq --no-install-recommends $missing
