#!/bin/sh
# Runs a Windows test program under Wine for ctest. The prefix (and, for dialog tests, the
# display) come from scripts/test.sh; a hung program is ended after WINE_TEST_TIMEOUT seconds.
: "${WINEPREFIX:?set WINEPREFIX (scripts/test.sh does)}"
export WINEDEBUG="${WINEDEBUG:--all}"
export WINEDLLOVERRIDES="${WINEDLLOVERRIDES:-mscoree=;winemenubuilder.exe=d}"
exec timeout -k 5 "${WINE_TEST_TIMEOUT:-120}" wine "$@"
