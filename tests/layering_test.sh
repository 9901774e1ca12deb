#!/usr/bin/env bash
# The layering check passes on our tree and fails on a tree with an include
# that goes up, naming the file and line.
set -euo pipefail
check=$1
"$check"
tree=$(mktemp -d)
trap 'rm -rf "$tree"' EXIT
mkdir -p "$tree/core" "$tree/startup"
printf '#include "core/state.h"\n' >"$tree/startup/run.cpp"
printf '#include "core/state.h"\n#include "startup/run.h"\n' >"$tree/core/yield.cpp"
if output=$("$check" "$tree"); then
  echo "an include from the core up to start-up was not found"
  exit 1
fi
grep -q 'core/yield.cpp:2: core includes startup/run.h' <<<"$output"
printf '#include "core/state.h"\n' >"$tree/core/yield.cpp"
"$check" "$tree"
