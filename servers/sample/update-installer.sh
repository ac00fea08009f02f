#!/bin/sh
# The development update host's sample installer. It stands in for the client's self-contained
# package: "--silent" installs without questions, "--start" starts the installed client. This one
# only reports what it was asked to do.
echo "VelmorinVPN sample installer: $*"
exit 0
