#!/bin/sh
# SPDX-License-Identifier: MIT
# change_cloud_server.sh, as a stand-in: switches the agent to another cloud server and restarts
# it on that server. Usage: change_cloud_server.sh set_server NAME
# Each call is recorded in /run/bdagent/cloud.log; the server chosen is in
# /opt/bitdefender/var/cloud_server.
mkdir -p /run/bdagent
echo "$*" >> /run/bdagent/cloud.log
[ "$1" = set_server ] && [ -n "$2" ] || { echo "usage: $0 set_server NAME" >&2; exit 2; }
mkdir -p /opt/bitdefender/var
echo "$2" > /opt/bitdefender/var/cloud_server
/opt/bitdefender/bin/bd stop
exec /opt/bitdefender/bin/bd start
