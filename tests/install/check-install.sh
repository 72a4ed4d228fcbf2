#!/usr/bin/env bash
# cmake --install into a stage folder, for the prefixes /usr and /usr/local:
# exactly the expected files (the application only once its target exists),
# regular files 0644 and programs 0755, man pages and changelogs compressed
# as Debian's are, every PNG icon of the size its folder names; and the
# korvane-report component (its own package) alone.
#   check-install.sh BUILD_DIR HAS_APP(1|0)
set -uo pipefail
build=$1 has_app=$2
work=$(mktemp -d)
trap 'rm -rf "$work"' EXIT
failures=0
fail() { echo "FAIL: $*"; failures=$((failures + 1)); }

report_files() {  # PREFIX: the korvane-report component (package)
  local p=$1
  echo "$p/bin/korvane-report"
  echo "$p/lib/systemd/system/korvane-report.service"
  echo "$p/lib/systemd/system/korvane-report.timer"
  echo "$p/share/man/man1/korvane-report.1.gz"
  echo "$p/share/doc/korvane-report/examples/korvane-alerts.yml"
  echo "$p/share/doc/korvane-report/examples/korvane-dashboard.json"
  echo "$p/share/doc/korvane-report/copyright"
  echo "$p/share/doc/korvane-report/changelog.gz"
}
expected() {  # PREFIX (without the leading slash)
  local p=$1
  [ "$has_app" = 1 ] && echo "$p/bin/korvane"
  report_files "$p"
  echo "$p/libexec/korvane-nvme-read"
  echo "$p/libexec/korvane-nvme-selftest"
  echo "$p/share/applications/io.korvane.Korvane.desktop"
  echo "$p/share/metainfo/io.korvane.Korvane.metainfo.xml"
  echo "$p/share/man/man1/korvane.1.gz"
  echo "$p/share/man/man8/korvane-nvme-read.8.gz"
  echo "$p/share/man/man8/korvane-nvme-selftest.8.gz"
  echo "$p/share/doc/korvane/copyright"
  echo "$p/share/doc/korvane/changelog.gz"
  echo "$p/share/icons/hicolor/scalable/apps/io.korvane.Korvane.svg"
  for s in 16 22 24 32 48 64 128 256 512; do
    echo "$p/share/icons/hicolor/${s}x$s/apps/io.korvane.Korvane.png"
  done
  # polkit reads actions from its own folder only, whatever the prefix.
  echo "usr/share/polkit-1/actions/io.korvane.Korvane.nvme-read.policy"
  echo "usr/share/polkit-1/actions/io.korvane.Korvane.selftest.policy"
}

# The command's package alone: its files and nothing of the window's.
stage=$work/stage-report
if DESTDIR=$stage cmake --install "$build" --prefix /usr --component korvane-report \
    >"$work/install.log" 2>&1; then
  (cd "$stage" && find . -type f -o -type l | sed 's|^\./||' | sort) >"$work/got"
  report_files usr | sort >"$work/want"
  diff -u "$work/want" "$work/got" || fail "files of the component korvane-report"
else
  cat "$work/install.log"; fail "cmake --install --component korvane-report"
fi

for prefix in /usr /usr/local; do
  stage=$work/stage${prefix//\//_}
  if ! DESTDIR=$stage cmake --install "$build" --prefix "$prefix" >"$work/install.log" 2>&1; then
    cat "$work/install.log"; fail "cmake --install --prefix $prefix"; continue
  fi
  (cd "$stage" && find . -type f -o -type l | sed 's|^\./||' | sort) >"$work/got"
  expected "${prefix#/}" | sort >"$work/want"
  diff -u "$work/want" "$work/got" || fail "files installed with --prefix $prefix"

  # A link (a man page shared by two programs) is checked as what it names.
  while read -r f; do
    mode=$(stat -L -c %a "$stage/$f")
    case "$f" in
      */bin/*|*/libexec/*) want=755 ;;
      *) want=644 ;;
    esac
    [ "$mode" = "$want" ] || fail "$f has mode $mode, not $want"
  done <"$work/got"

  # Compressed as Debian's are: the best compression, no name or time.
  for gz in $(grep '\.gz$' "$work/got"); do
    what=$(file -L -b "$stage/$gz")
    case "$what" in
      *"max compression"*) case "$what" in *"last modified"*|*was*) fail "$gz: $what" ;; esac ;;
      *) fail "$gz: $what" ;;
    esac
  done

  for png in "$stage${prefix}"/share/icons/hicolor/*x*/apps/io.korvane.Korvane.png; do
    size=$(basename "$(dirname "$(dirname "$png")")")
    file -b "$png" | grep -q "PNG image data, ${size/x/ x }," ||
      fail "$png is not a ${size} PNG: $(file -b "$png")"
  done
done
exit $((failures > 0))
