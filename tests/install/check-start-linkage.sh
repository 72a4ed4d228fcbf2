#!/usr/bin/env bash
# The commands that start often must not load the shared C++ runtime, ICU or
# libsystemd (opened only when a disk needs udisks): binding them was most of
# a run. Each PROGRAM's dynamic section may name only the C library, libm,
# libudev and the dynamic loader.
#   check-start-linkage.sh PROGRAM...
set -uo pipefail
failures=0
for program in "$@"; do
  needed=$(readelf -d "$program" | sed -n 's/.*(NEEDED).*\[\(.*\)\]/\1/p')
  if [ -z "$needed" ]; then
    echo "FAIL: $program: no dynamic section read"
    failures=$((failures + 1))
    continue
  fi
  for library in $needed; do
    case "$library" in
      libc.so.*|libm.so.*|libudev.so.*|ld-linux*) ;;
      *) echo "FAIL: $program loads $library"; failures=$((failures + 1)) ;;
    esac
  done
  echo "$program: $(echo $needed)"
done
[ "$failures" -eq 0 ]
