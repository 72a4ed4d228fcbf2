#!/usr/bin/env bash
# cmake --install into a stage folder, for the prefixes /usr and /usr/local:
# exactly the expected files (the application only once its target exists),
# regular files 0644 and programs 0755, every PNG icon of the size its folder
# names.
#   check-install.sh BUILD_DIR HAS_APP(1|0)
set -uo pipefail
build=$1 has_app=$2
work=$(mktemp -d)
trap 'rm -rf "$work"' EXIT
failures=0
fail() { echo "FAIL: $*"; failures=$((failures + 1)); }

expected() {  # PREFIX (without the leading slash)
  local p=$1
  [ "$has_app" = 1 ] && echo "$p/bin/korvane"
  echo "$p/bin/korvane-report"
  echo "$p/libexec/korvane-nvme-read"
  echo "$p/libexec/korvane-nvme-selftest"
  echo "$p/lib/systemd/system/korvane-report.service"
  echo "$p/lib/systemd/system/korvane-report.timer"
  echo "$p/share/applications/io.korvane.Korvane.desktop"
  echo "$p/share/metainfo/io.korvane.Korvane.metainfo.xml"
  echo "$p/share/man/man1/korvane.1"
  echo "$p/share/man/man1/korvane-report.1"
  echo "$p/share/doc/korvane/examples/korvane-alerts.yml"
  echo "$p/share/doc/korvane/copyright"
  echo "$p/share/icons/hicolor/scalable/apps/io.korvane.Korvane.svg"
  for s in 16 22 24 32 48 64 128 256 512; do
    echo "$p/share/icons/hicolor/${s}x$s/apps/io.korvane.Korvane.png"
  done
  # polkit reads actions from its own folder only, whatever the prefix.
  echo "usr/share/polkit-1/actions/io.korvane.Korvane.nvme-read.policy"
  echo "usr/share/polkit-1/actions/io.korvane.Korvane.selftest.policy"
}

for prefix in /usr /usr/local; do
  stage=$work/stage${prefix//\//_}
  if ! DESTDIR=$stage cmake --install "$build" --prefix "$prefix" >"$work/install.log" 2>&1; then
    cat "$work/install.log"; fail "cmake --install --prefix $prefix"; continue
  fi
  (cd "$stage" && find . -type f -o -type l | sed 's|^\./||' | sort) >"$work/got"
  expected "${prefix#/}" | sort >"$work/want"
  diff -u "$work/want" "$work/got" || fail "files installed with --prefix $prefix"

  while read -r f; do
    mode=$(stat -c %a "$stage/$f")
    case "$f" in
      */bin/*|*/libexec/*) want=755 ;;
      *) want=644 ;;
    esac
    [ "$mode" = "$want" ] || fail "$f has mode $mode, not $want"
  done <"$work/got"

  for png in "$stage${prefix}"/share/icons/hicolor/*x*/apps/io.korvane.Korvane.png; do
    size=$(basename "$(dirname "$(dirname "$png")")")
    file -b "$png" | grep -q "PNG image data, ${size/x/ x }," ||
      fail "$png is not a ${size} PNG: $(file -b "$png")"
  done
done
exit $((failures > 0))
