#!/bin/sh
# The host started headless (no display, so messages go to the console) in an
# empty data folder with standard input closed says
# it found no configuration and nothing to load, and ends with status 1. Arguments: the command
# that runs the host (an emulator and its options, then the executable).
set -u
data=$(mktemp -d)
trap 'rm -rf "$data"' EXIT
cd "$data" || exit 2
output=$(RUQ_HEADLESS=1 SDL_AUDIODRIVER=dummy timeout 20 "$@" </dev/null 2>&1)
status=$?
expected="could not find ruq.yve, either embedded or as an external file: the host's own settings ([RUQ]) keep their defaults. To set them, build them into the module (CONFIG) or put a ruq.yve beside it.
No executable to load. Place an executable (.ruq) file in your data directory or use the YVE file setting [RUQ] GameExecutable=x"
if [ "$status" -ne 1 ]; then
  echo "exit status $status, expected 1"; echo "$output"; exit 1
fi
if [ "$output" != "$expected" ]; then
  echo "unexpected output:"; echo "$output"; exit 1
fi
# Nothing was written into the data folder.
if [ -n "$(ls -A "$data")" ]; then
  echo "files left in the data folder:"; ls -A "$data"; exit 1
fi
echo ok
