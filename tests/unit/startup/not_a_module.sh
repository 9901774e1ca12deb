#!/bin/sh
# The host started in a data folder whose game.ruq is a folder, or a link to
# nothing, says so with the path and ends with status 1 (it used to end with
# no word). Arguments: the command that runs the host (an emulator and its
# options, then the executable).
set -u
failed=0
for kind in folder link; do
  data=$(mktemp -d)
  cd "$data" || exit 2
  if [ "$kind" = folder ]; then
    mkdir game.ruq
    what="a folder"
  else
    ln -s "$data/missing.ruq" game.ruq
    what="a link to a file that does not exist"
  fi
  output=$(SDL_VIDEODRIVER=dummy SDL_AUDIODRIVER=dummy RUQ_HEADLESS=1 timeout 20 "$@" </dev/null 2>&1)
  status=$?
  cd / && rm -rf "$data"
  expected="The executable found in the data folder ($data/game.ruq) is $what, not a module file."
  if [ "$status" -ne 1 ]; then
    echo "$kind: exit status $status, expected 1"; echo "$output"; failed=1
  fi
  case "$output" in
    *"$expected"*) ;;
    *) echo "$kind: no report of what game.ruq is:"; echo "$output"; failed=1 ;;
  esac
done
[ "$failed" -eq 0 ] && echo ok
exit "$failed"
