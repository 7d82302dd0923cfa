#!/usr/bin/env bash
# Installs the checkers of the browser tests (package.json and its lock beside
# this script) into DEST/node_modules with npm ci; again only when the lock
# changed. Exit status 77 (skipped) without npm.
#
#   install.sh DEST
set -euo pipefail
here=$(cd "$(dirname "$0")" && pwd)
dest=$1
if ! command -v npm >/dev/null 2>&1 || ! command -v node >/dev/null 2>&1; then
  echo "node and npm are not installed: the browser checks are skipped"
  exit 77
fi
mkdir -p "$dest"
if [ -d "$dest/node_modules" ] && cmp -s "$here/package-lock.json" "$dest/package-lock.json"; then
  exit 0
fi
cp "$here/package.json" "$here/package-lock.json" "$dest/"
cd "$dest"
npm ci --no-audit --no-fund --loglevel=error
