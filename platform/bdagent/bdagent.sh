#!/bin/sh
# SPDX-License-Identifier: MIT
# bdagent: sets up the security agent's firmware copy in the sandbox, as the firmware image has it.
#   bdagent firmware VERSION   /opt/bit/bitdefender.tar (top folder bitdefender: bin/bd,
#                              bin/bdleases-ng, lib/, bitdefender-release "VERSION=VERSION"),
#                              /opt/bit/bd_version "VERSION=VERSION", the NAND folder
#                              /tmp/media/nand and the link /opt/bitdefender -> /tmp/media/nand/bitdefender
#   bdagent fault WORD...      makes the broker fail: init, version (no word: healthy again)
set -e
here=/usr/lib/fwsandbox/bdagent
case $1 in
  firmware)
    [ -n "$2" ] || { echo "usage: bdagent firmware VERSION" >&2; exit 2; }
    mkdir -p /tmp/media/nand /opt/bit
    [ -L /opt/bitdefender ] || ln -s /tmp/media/nand/bitdefender /opt/bitdefender
    tree=$(mktemp -d /tmp/bdagent-tree.XXXXXX)
    mkdir -p "$tree/bitdefender/bin" "$tree/bitdefender/lib"
    cp "$here/bd" "$tree/bitdefender/bin/bd"
    printf '#!/bin/sh\nexit 0\n' > "$tree/bitdefender/bin/bdleases-ng"
    chmod 755 "$tree/bitdefender/bin/bd" "$tree/bitdefender/bin/bdleases-ng"
    printf 'NAME=Bitdefender agent\nVERSION=%s\n' "$2" > "$tree/bitdefender/bitdefender-release"
    tar -cf /opt/bit/bitdefender.tar -C "$tree" bitdefender
    rm -rf "$tree"
    printf 'VERSION=%s\n' "$2" > /opt/bit/bd_version
    ;;
  fault)
    shift
    mkdir -p /run/bdagent
    echo "$*" > /run/bdagent/fault
    ;;
  *)
    echo "usage: bdagent firmware VERSION | bdagent fault [WORD...]" >&2
    exit 2
    ;;
esac
