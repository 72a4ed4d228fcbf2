#!/usr/bin/env bash
# Runs the tests that need an ordinary user's permissions. As root (CI, a
# container) they run as nobody through setpriv, from a copy of the test
# program in a folder of their own, so that a build folder root alone can
# enter does not matter; otherwise as this user.
#   run-unprivileged.sh TEST_PROGRAM GTEST_FILTER
set -euo pipefail
program=$1 filter=$2
if [ "$(id -u)" -ne 0 ]; then
  exec "$program" --gtest_filter="$filter"
fi
command -v setpriv >/dev/null || { echo "setpriv is not installed (util-linux)"; exit 1; }
work=$(mktemp -d)
trap 'rm -rf "$work"' EXIT
mkdir "$work/tmp"
cp "$program" "$work/tests"
chmod 0755 "$work" "$work/tests"
chown nobody "$work/tmp"
cd "$work"
setpriv --reuid=nobody --regid=nogroup --clear-groups --inh-caps=-all \
  env TMPDIR="$work/tmp" HOME="$work/tmp" "$work/tests" --gtest_filter="$filter"
