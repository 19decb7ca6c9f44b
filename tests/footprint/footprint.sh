#!/usr/bin/env bash
# SPDX-License-Identifier: MIT
# The library's footprint on the router: stack frames, the libraries it needs, its size.
#
#   footprint.sh frames SU_DIR...                     fails when a frame exceeds the limit
#   footprint.sh needed READELF LIBRARY               fails when the C++ runtime is needed
#   footprint.sh size STRIP LIBRARY                   fails when the stripped library exceeds the limit
#   footprint.sh glibc READELF LIBRARY                fails when it needs a newer glibc than its calls do
#   footprint.sh hardened READELF LIBRARY FORTIFIED   fails without full RELRO, stack protector and
#                                                     (FORTIFIED=1) the C library's checked calls
#   footprint.sh installed READELF LIBRARY            fails when the library as installed (--strip)
#                                                     keeps a symbol table or exceeds the limit
#   footprint.sh floor READELF LIBRARY [PROGRAM...]   fails when the library or the programs need a
#                                                     newer C library than the README states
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
# The C library floors the README states ("Float ABI and C library"), per libc.
# glibc: the newest version the library's own calls need (clock_gettime moved into libc in 2.17),
# and the newest a build against glibc 2.34 or later needs: newer C libraries re-version some old
# calls (against 2.33 and later headers stat, fstat, lstat and fstatat bind to GLIBC_2.33, against
# 2.28 and later fcntl to GLIBC_2.28). Every glibc has these calls (older ones as __xstat and
# friends, which a build against an older sysroot binds instead), so they raise the floor of such a
# build only, never what the library asks of a firmware's C library.
glibc_floor=2.17
glibc_built_floor=2.33
glibc_reversioned='^(stat|fstat|lstat|fstatat|stat64|fstat64|lstat64|fstatat64|fcntl|fcntl64)$'
# The programs: their calls need 2.30 (pthread_cond_clockwait, pthread_mutex_clocklock); built
# against 2.34 or later they need 2.34, where libpthread, librt and libdl moved into libc (their
# names, old ones too, bind to GLIBC_2.34 there) and __libc_start_main was re-versioned.
programs_glibc_floor=2.30
programs_glibc_built_floor=2.34
programs_glibc_reversioned='^(stat|fstat|lstat|fstatat|stat64|fstat64|lstat64|fstatat64|fcntl|fcntl64|__libc_start_main|pthread_[a-z_]+|sem_[a-z_]+|dl[a-z_]+|shm_(open|unlink)|timer_[a-z_]+|mq_[a-z_]+)$'
# musl on 32-bit ARM: 1.2.0, the first with a 64-bit time_t (the library and the programs call
# its *_time64 entry points); musl has no symbol versions to check beyond that.
musl_floor=1.2.0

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

# The floor of this build and the floor of FILE's calls, as text; fails (1) when a call other than
# a re-versioned one needs more than FLOOR, or the build needs more than BUILT_FLOOR.
glibc_report() {  # glibc_report READELF FILE [FLOOR BUILT_FLOOR REVERSIONED]
    local floor=${3:-$glibc_floor} built_floor=${4:-$glibc_built_floor} reversioned=${5:-$glibc_reversioned}
    local versions version names own="" over="" newest
    versions=$(glibc_versions "$1" "$2")
    if [ -z "$versions" ]; then
        echo "not linked against glibc"
        return 0
    fi
    while read -r version names; do
        local kept=""
        for name in $names; do
            [[ $name =~ $reversioned ]] || kept+=" $name"
        done
        [ -n "$kept" ] && own="$version ($(echo $kept))"
        if [ -n "$kept" ] && newer_than "$version" "$floor"; then over+=" $version:$kept"; fi
    done <<<"$versions"
    newest=$(tail -1 <<<"$versions" | cut -d' ' -f1)
    echo "this build needs glibc $(tail -1 <<<"$versions" | sed 's/ / (/; s/$/)/'); its calls need $own"
    if [ -n "$over" ]; then
        echo "calls that need a glibc newer than $floor:$over"
        return 1
    fi
    if newer_than "$newest" "$built_floor"; then
        echo "this build needs glibc $newest, newer than the $built_floor stated for a build against a newer glibc"
        return 1
    fi
}

# The floors of the library and the programs, per C library (from the library's NEEDED list).
c_library_floor() {  # c_library_floor READELF LIBRARY [PROGRAM...]
    local readelf=$1 library=$2 failed=0
    shift 2
    if needed "$readelf" "$library" | grep -qx 'libc\.so\.6'; then
        printf 'library (glibc %s, built against 2.34+: %s): ' "$glibc_floor" "$glibc_built_floor"
        glibc_report "$readelf" "$library" | tr '\n' ' ' || failed=1
        echo
        for program in "$@"; do
            printf '%s (glibc %s, built against 2.34+: %s): ' "$(basename "$program")" \
                "$programs_glibc_floor" "$programs_glibc_built_floor"
            glibc_report "$readelf" "$program" "$programs_glibc_floor" "$programs_glibc_built_floor" \
                "$programs_glibc_reversioned" | tr '\n' ' ' || failed=1
            echo
        done
        return $failed
    fi
    if ! needed "$readelf" "$library" | grep -qx 'libc\.so'; then
        echo "linked against neither glibc nor musl: $(echo $(needed "$readelf" "$library"))"
        return 1
    fi
    local file
    for file in "$library" "$@"; do
        if ! "$readelf" --dyn-syms -W "$file" | awk '$7 == "UND" {print $8}' | grep -q '_time64$'; then
            echo "$(basename "$file"): no 64-bit time_t entry points: built against a musl older than $musl_floor?"
            failed=1
            continue
        fi
        echo "$(basename "$file"): musl $musl_floor (64-bit time_t entry points)"
    done
    return $failed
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
  installed)
    if "$2" -S -W "$3" | grep -Eq '\.symtab|\.debug_'; then
      echo "$3 is installed with its symbol table or debug sections (not stripped)"
      exit 1
    fi
    size=$(stat -L -c %s "$3")
    echo "installed stripped size: $size bytes (limit $size_limit)"
    (( size <= size_limit ))
    ;;
  floor)
    c_library_floor "${@:2}"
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
  *) sed -n '5,15p' "$0" >&2; exit 2 ;;
esac
