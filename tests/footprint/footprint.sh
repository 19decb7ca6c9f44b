#!/usr/bin/env bash
# The library's footprint on the router: stack frames, the libraries it needs, its size.
#
#   footprint.sh frames SU_DIR...                     fails when a frame exceeds the limit
#   footprint.sh needed READELF LIBRARY               fails when the C++ runtime is needed
#   footprint.sh report READELF STRIP LIBRARY SU_DIR... prints size, NEEDED and largest frames
#
# SU_DIR holds the compiler's -fstack-usage files of the library's objects.
set -euo pipefail

# Firmware threads run on small stacks, and every table image lives on the heap.
frame_limit=4096
# A router image may ship no C++ runtime: the library must load with libc alone.
forbidden_needed='^(libstdc\+\+|libgcc_s)\.'

# One line per function: bytes, qualifier, name, where (from "file:line:col:name<TAB>bytes<TAB>qual").
frames() {
  local files
  mapfile -t files < <(find "$@" -name '*.su' | sort)
  (( ${#files[@]} )) || { echo "no stack-usage files under $*" >&2; exit 1; }
  awk -F'\t' '{
    n = split($1, part, ":"); where = part[1] ":" part[2]
    name = $1; for (i = 1; i <= 3; i++) sub(/^[^:]*:/, "", name)
    printf "%d\t%s\t%s\t%s\n", $2, $3, name, where
  }' "${files[@]}" | sort -t$'\t' -k1,1nr
}

needed() { "$1" -d "$2" | sed -n 's/.*(NEEDED).*\[\(.*\)\]/\1/p'; }

# For people: the parameter list folded to "()" (template arguments say more), cut to a line.
shorten() {
  awk -F'\t' -v width=100 '{
    name = $3; start = index(name, "(")
    if (start) {
      depth = 0
      for (i = start; i <= length(name); i++) {
        c = substr(name, i, 1)
        if (c == "(") depth++
        else if (c == ")" && --depth == 0) break
      }
      name = substr(name, 1, start) substr(name, i)
    }
    if (length(name) > width) name = substr(name, 1, width - 3) "..."
    where = $4; sub(/.*\//, "", where)
    printf "  %6d  %-15s %s  (%s)\n", $1, $2, name, where
  }'
}

case ${1:-} in
  frames)
    # Unbounded dynamic frames (alloca, variable-length arrays) have no size to check: refused too.
    all=$(frames "${@:2}")
    over=$(awk -F'\t' -v limit=$frame_limit '$1 > limit || $2 == "dynamic"' <<<"$all")
    if [ -n "$over" ]; then
      echo "stack frames over $frame_limit bytes or unbounded:"
      shorten <<<"$over"
      exit 1
    fi
    echo "largest stack frame:"
    head -1 <<<"$all" | shorten
    ;;
  needed)
    list=$(needed "$2" "$3")
    echo "NEEDED: $(echo $list)"
    if grep -Eq "$forbidden_needed" <<<"$list"; then
      echo "the library needs the C++ runtime: $(grep -E "$forbidden_needed" <<<"$list" | tr '\n' ' ')"
      exit 1
    fi
    ;;
  report)
    readelf=$2 strip=$3 library=$4
    stripped=$(mktemp)
    trap 'rm -f "$stripped"' EXIT
    "$strip" --strip-all -o "$stripped" "$library"
    echo "library:         $(basename "$(readlink -f "$library")")"
    echo "stripped size:   $(stat -c %s "$stripped") bytes (unstripped $(stat -L -c %s "$library"))"
    echo "NEEDED:          $(echo $(needed "$readelf" "$library"))"
    echo "largest stack frames (limit $frame_limit bytes):"
    all=$(frames "${@:5}")
    head -10 <<<"$all" | shorten
    ;;
  *) sed -n '4,6p' "$0" >&2; exit 2 ;;
esac
