#!/usr/bin/env bash
# The library's footprint on the router: stack frames, the libraries it needs, its size.
#
#   footprint.sh frames SU_DIR...                     fails when a frame exceeds the limit
#   footprint.sh needed READELF LIBRARY               fails when the C++ runtime is needed
#   footprint.sh size STRIP LIBRARY                   fails when the stripped library exceeds the limit
#   footprint.sh glibc READELF LIBRARY                fails when it needs a newer glibc than its calls do
#   footprint.sh hardened READELF LIBRARY FORTIFIED   fails without full RELRO, stack protector and
#                                                     (FORTIFIED=1) the C library's checked calls
#   footprint.sh report READELF STRIP LIBRARY SU_DIR... prints size, NEEDED, glibc floor, largest frames
#
# SU_DIR holds the compiler's -fstack-usage files of the library's objects.
set -euo pipefail

# Firmware threads run on small stacks, and every table image lives on the heap.
frame_limit=4096
# A router image may ship no C++ runtime: the library must load with libc alone.
forbidden_needed='^(libstdc\+\+|libgcc_s)\.'
# A router's flash: the stripped library at most 128 KB (32-bit ARM).
size_limit=131072
# The newest glibc the library's own calls need (clock_gettime moved into libc in 2.17). Newer C
# libraries re-version some old calls: against glibc 2.33 and later headers stat, fstat and lstat
# bind to GLIBC_2.33, against 2.28 and later fcntl binds to GLIBC_2.28. Every glibc has these calls
# (older ones as __xstat and friends, which a build against an older sysroot binds instead), so
# they raise the floor of this build only, never what the library asks of a firmware's C library.
glibc_floor=2.17
glibc_reversioned='^(stat|fstat|lstat|fstatat|stat64|fstat64|lstat64|fstatat64|fcntl|fcntl64)$'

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

stripped_size() {  # stripped_size STRIP LIBRARY
    local stripped
    stripped=$(mktemp)
    "$1" --strip-all -o "$stripped" "$2"
    stat -c %s "$stripped"
    rm -f "$stripped"
}

# One line per glibc version the library's undefined symbols bind to, oldest first: version, names.
glibc_versions() {  # glibc_versions READELF LIBRARY
    "$1" --dyn-syms -W "$2" | awk '$7 == "UND" && $8 ~ /@GLIBC_[0-9.]+/ {
        split($8, part, "@"); sub(/^GLIBC_/, "", part[2]); names[part[2]] = names[part[2]] " " part[1]
    } END { for (v in names) print v names[v] }' | sort -V
}

newer_than() { [ "$(printf '%s\n%s\n' "$1" "$2" | sort -V | tail -1)" != "$2" ]; }

# The floor of this build and the floor of the library's calls, as text; fails (1) when a call
# other than a re-versioned one needs more than glibc_floor.
glibc_report() {  # glibc_report READELF LIBRARY
    local versions version names own="" over=""
    versions=$(glibc_versions "$1" "$2")
    if [ -z "$versions" ]; then
        echo "not linked against glibc"
        return 0
    fi
    while read -r version names; do
        local kept=""
        for name in $names; do
            [[ $name =~ $glibc_reversioned ]] || kept+=" $name"
        done
        [ -n "$kept" ] && own="$version ($(echo $kept))"
        if [ -n "$kept" ] && newer_than "$version" "$glibc_floor"; then over+=" $version:$kept"; fi
    done <<<"$versions"
    echo "this build needs glibc $(tail -1 <<<"$versions" | sed 's/ / (/; s/$/)/'); its calls need $own"
    if [ -n "$over" ]; then
        echo "calls that need a glibc newer than $glibc_floor:$over"
        return 1
    fi
}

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
  size)
    size=$(stripped_size "$2" "$3")
    echo "stripped size: $size bytes (limit $size_limit)"
    (( size <= size_limit ))
    ;;
  glibc)
    glibc_report "$2" "$3"
    ;;
  hardened)
    missing=""
    "$2" -lW "$3" | grep -q GNU_RELRO || missing+=" RELRO"
    "$2" -d "$3" | grep -Eq 'BIND_NOW|Flags:.* NOW' || missing+=" BIND_NOW"
    symbols=$("$2" --dyn-syms -W "$3" | awk '$7 == "UND" {print $8}')
    grep -q '^__stack_chk_fail' <<<"$symbols" || missing+=" stack-protector"
    if [ "$4" = 1 ]; then grep -Eq '^__[a-z_]+_chk(@|$)' <<<"$symbols" || missing+=" FORTIFY"; fi
    if [ -n "$missing" ]; then
      echo "not hardened:$missing"
      exit 1
    fi
    echo "full RELRO, stack protector$([ "$4" = 1 ] && echo ", checked C library calls")"
    ;;
  report)
    readelf=$2 strip=$3 library=$4
    echo "library:         $(basename "$(readlink -f "$library")")"
    echo "stripped size:   $(stripped_size "$strip" "$library") bytes (unstripped $(stat -L -c %s "$library"), limit $size_limit)"
    echo "NEEDED:          $(echo $(needed "$readelf" "$library"))"
    echo "glibc:           $(glibc_report "$readelf" "$library" | tr '\n' ' ')"
    echo "largest stack frames (limit $frame_limit bytes):"
    all=$(frames "${@:5}")
    head -10 <<<"$all" | shorten
    ;;
  *) sed -n '4,10p' "$0" >&2; exit 2 ;;
esac
