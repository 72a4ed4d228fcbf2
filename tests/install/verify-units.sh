#!/usr/bin/env bash
# systemd-analyze verify on the service and timer of korvane-report, the
# service's command pointed at the built program and the man pages of the
# source tree on MANPATH (looked up by this script where man is missing), and
# the service's exposure level (systemd-analyze security), at most 1.3. Exit
# 77 (skipped) when systemd-analyze cannot verify anything here, which a
# minimal unit shows first.
#   verify-units.sh BUILD_DIR SOURCE_DIR KORVANE_REPORT
set -uo pipefail
build=$1 source=$2 program=$3
work=$(mktemp -d)
trap 'rm -rf "$work"' EXIT
mkdir -p "$work/units" "$work/man/man1"

printf '[Unit]\nDescription=probe\n[Service]\nType=oneshot\nExecStart=/bin/true\n' \
  >"$work/units/korvane-verify-probe.service"
if ! command -v systemd-analyze >/dev/null; then
  echo "systemd-analyze is not installed (scripts/bootstrap installs systemd)"; exit 1
fi
if ! probe=$(cd "$work/units" && systemd-analyze verify korvane-verify-probe.service 2>&1); then
  echo "skipped: systemd-analyze verify cannot run here: $probe"; exit 77
fi

cp "$source"/docs/man/*.1 "$work/man/man1/"
sed "s|^ExecStart=[^ ]*|ExecStart=$program|" "$build/data/systemd/korvane-report.service" \
  >"$work/units/korvane-report.service"
cp "$source/data/systemd/korvane-report.timer" "$work/units/"
cd "$work/units"
# systemd-analyze looks up the units' man: links by running man, which a
# minimal system does not have; there the pages are looked up here instead.
man_check=()
missing_pages=
if ! command -v man >/dev/null; then
  man_check=(--man=no)
  for link in $(sed -n 's/^Documentation=//p' korvane-report.service korvane-report.timer); do
    case "$link" in
      man:*\(*\))
        page=${link#man:}
        name=${page%%(*}
        section=${page#*(}
        section=${section%)}
        [ -f "$work/man/man$section/$name.$section" ] || missing_pages+=" $link"
        ;;
    esac
  done
fi
out=$(MANPATH="$work/man" systemd-analyze verify "${man_check[@]}" korvane-report.service \
  korvane-report.timer 2>&1)
status=$?
echo "$out"
[ -z "$missing_pages" ] || echo "no man page for:$missing_pages"
# The sandbox's exposure, as systemd rates it, stays at 1.3 or below.
security=$(systemd-analyze security --offline=true --threshold=13 korvane-report.service 2>&1)
security_status=$?
echo "$security" | grep 'Overall exposure level'
[ $security_status -eq 0 ] || echo "the exposure level is above 1.3"
# Warnings (an unknown or misspelt setting) do not change the status: any
# output counts as a failure.
[ $status -eq 0 ] && [ -z "$out" ] && [ -z "$missing_pages" ] && [ $security_status -eq 0 ]
