#!/usr/bin/env bash
# test_server_restart.sh with the capture source chosen by name (--device
# loop.monitor, which is not the default source): after the restart the
# program records from that source again, not from the default.
RESTART_DEVICE=loop.monitor exec bash "$(dirname "$0")/test_server_restart.sh" "$@"
