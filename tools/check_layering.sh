#!/bin/sh
# Fails when a file outside src/app includes a header of src/app: the command
# layer sits on top, and nothing below it may depend on it.
ROOT=${1:-$(cd "$(dirname "$0")/.." && pwd)}
cd "$ROOT/src" || exit 2
hits=$(grep -rn --include='*.cpp' --include='*.hpp' '^[[:space:]]*#[[:space:]]*include[[:space:]]*"app/' . | grep -v '^\./app/')
if [ -n "$hits" ]; then
  echo "Files below the command layer include it:"
  echo "$hits"
  exit 1
fi
echo "Layering is clean."
