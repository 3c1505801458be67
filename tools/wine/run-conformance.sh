#!/bin/sh
# The conformance tests under Wine (see tools/wine/conformance.py):
#   tools/wine/run-conformance.sh CONFORMANCE_X64 CONFORMANCE_X86 LOCALE_FOLDER [ROUTINE...]
# Exits with 77 (skipped) when Wine or localedef is missing.
set -eu
for tool in wine wineserver localedef python3; do
    if ! command -v "$tool" >/dev/null 2>&1; then
        echo "run-conformance: $tool is not installed; skipped" >&2
        exit 77
    fi
done
exec python3 "$(dirname "$0")/conformance.py" "$@"
