#!/bin/sh
# Runs soapcpp2 on the CWMP header: gen_cwmp.sh SOAPCPP2 OUTDIR HEADER. Its notes that
# SOAP-encoded arrays are not WS-I compliant are dropped (CWMP 1.0 speaks them); its status is kept.
out=$("$1" -1 -C -L -x -w -Ec -pcwmp_ -d"$2" "$3" 2>&1)
rc=$?
printf '%s\n' "$out" | grep -e rror -e arning | grep -v 'Compliance warning' >&2
exit $rc
