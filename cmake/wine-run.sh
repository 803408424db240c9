#!/bin/sh
# Runs a Windows test program under Wine for ctest. The prefix (and, for dialog tests, the
# display) come from scripts/test.sh; a hung program is ended after WINE_TEST_TIMEOUT seconds.
: "${WINEPREFIX:?set WINEPREFIX (scripts/test.sh does)}"
export WINEDEBUG="${WINEDEBUG:--all}"
export WINEDLLOVERRIDES="${WINEDLLOVERRIDES:-mscoree=;winemenubuilder.exe=d}"
# Listing a program's tests takes about a second. Now and then, on a loaded machine, a Wine
# process that has printed its whole list does not exit; ctest would then drop the whole
# tree. A listing therefore gets three tries of 15 s each (ctest waits up to 90 s for it).
case " $* " in
*" --gtest_list_tests "*)
  for _ in 1 2 3; do
    if list=$(timeout -k 2 15 wine "$@"); then
      printf '%s\n' "$list"
      exit 0
    fi
  done
  exit 1 ;;
esac
exec timeout -k 5 "${WINE_TEST_TIMEOUT:-120}" wine "$@"
