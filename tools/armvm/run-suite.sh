#!/bin/bash
# SPDX-License-Identifier: MIT
# Runs in the ARM test VM as its first process (see init): the kernel's modules the sandbox and
# the virtual LAN need, then CTest in the build tree with the arguments ./dev left in
# build/PRESET/armvm/ctest-args; CTest's status goes to build/PRESET/armvm/status. The VM powers
# off when it is done, whatever happened.
set -uo pipefail
export PATH=/usr/local/sbin:/usr/local/bin:/usr/sbin:/usr/bin:/sbin:/bin LANG=C.UTF-8 HOME=/root
run=$fwshare/$fwdir/armvm
finish() { sync; echo o >/proc/sysrq-trigger; sleep 10; }
trap finish EXIT

mount -t tmpfs -o mode=1777 tmpfs /tmp
mount -t tmpfs -o mode=755 tmpfs /run
mkdir -p /dev/pts /dev/shm
mount -t devpts -o newinstance,ptmxmode=0666 devpts /dev/pts
mount -t tmpfs -o mode=1777 tmpfs /dev/shm
# What udev makes on a booted system (bash's process substitution uses /dev/fd).
ln -s /proc/self/fd /dev/fd
ln -s /proc/self/fd/0 /dev/stdin
ln -s /proc/self/fd/1 /dev/stdout
ln -s /proc/self/fd/2 /dev/stderr
echo "fwvm: up $(cut -d' ' -f1 /proc/uptime) s, loading modules"
ldconfig
ip link set lo up
for module in overlay veth bridge nf_tables; do
  modprobe "$module" || { echo "fwvm: cannot load $module"; exit; }
done
echo "fwvm: $(uname -srm), $(nproc) CPUs, $(awk '/MemTotal/ {print int($2 / 1024)}' /proc/meminfo) MiB"

cd "$fwshare/$fwdir" || exit
echo "fwvm: up $(cut -d' ' -f1 /proc/uptime) s, listing the test programs' cases"
find . -name '*_include.cmake' -print0 |
  xargs -0 -P "$(( $(nproc) * 2 ))" -I{} cmake -DINCLUDE={} -P "$fwshare/tools/armvm/list-cases.cmake"
echo "fwvm: up $(cut -d' ' -f1 /proc/uptime) s, running the tests"
mapfile -t args <"$run/ctest-args"
ctest "${args[@]}"
status=$?
echo "fwvm: up $(cut -d' ' -f1 /proc/uptime) s, CTest's status $status"
echo $status >"$run/status"
