#!/usr/bin/env bash
# The layer check on throwaway trees: an allowed include (named directly or through a lower area)
# passes, a forbidden one fails and is named with its line and rule, and neither a folder nor a table
# line the check cannot place slips through.
set -uo pipefail
check=$(cd "$(dirname "$0")/../../scripts" && pwd)/check-layers.sh
work=$(mktemp -d)
trap 'rm -rf "$work"' EXIT
failures=0
passed=0

expect() {  # expect <name> <wanted exit: pass|fail> <tree> [<text the output must hold>...]
  local name=$1 wanted=$2 tree=$3; shift 3
  local out rc
  out=$(bash "$check" "$tree" 2>&1); rc=$?
  local ok=1
  [[ $wanted == pass && $rc -ne 0 ]] && ok=0
  [[ $wanted == fail && $rc -eq 0 ]] && ok=0
  for text in "$@"; do
    if [[ $text == '!'* ]]; then [[ $out == *"${text#!}"* ]] && ok=0
    else [[ $out != *"$text"* ]] && ok=0; fi
  done
  if ((ok)); then passed=$((passed + 1)); echo "ok   $name"
  else failures=$((failures + 1)); echo "FAIL $name (exit $rc)"; echo "$out" | sed 's/^/     /'; fi
}

tree() {  # a fresh tree with three areas: core/base < desktop/low < desktop/high
  local dir=$work/$1
  mkdir -p "$dir/scripts" "$dir/core/base" "$dir/desktop/low" "$dir/desktop/high"
  cat > "$dir/scripts/areas.txt" <<'TABLE'
# test table
1 core/base
2 desktop/low   core/base
3 desktop/high  desktop/low
TABLE
  printf '#pragma once\n' > "$dir/core/base/base.h"
  printf '#pragma once\n#include "core/base/base.h"\n' > "$dir/desktop/low/low.h"
  printf '#include "desktop/high/high.h"\n#include <QString>\n#include "core/base/base.h"\n#include "desktop/low/low.h"\n' \
    > "$dir/desktop/high/high.cpp"
  printf '#pragma once\n' > "$dir/desktop/high/high.h"
  echo "$dir"
}

clean=$(tree clean)
expect "AllowedIncludesPass" pass "$clean" "layer check: 4 files in 3 areas"

upward=$(tree upward)
printf '#include "desktop/low/low.h"\n\n#include "desktop/high/high.h"\n' > "$upward/desktop/low/low.cpp"
expect "ForbiddenIncludeFailsAndIsNamed" fail "$upward" \
  "desktop/low/low.cpp:3: desktop/low may not use desktop/high (includes desktop/high/high.h)" \
  "rule scripts/areas.txt:3: 2 desktop/low core/base" "!high.cpp"

core=$(tree core)
printf '#include "desktop/low/low.h"\n' > "$core/core/base/base.cpp"
expect "CoreIncludingTheDesktopFails" fail "$core" "core/base/base.cpp:1: core/base may not use desktop/low"

stray=$(tree stray)
mkdir -p "$stray/desktop/calls"
printf '#include "desktop/low/low.h"\n' > "$stray/desktop/calls/call.cpp"
expect "FolderMissingFromTheTableFails" fail "$stray" "desktop/calls/call.cpp: its folder desktop/calls is no area"

unknown=$(tree unknown)
printf '#include "desktop/nowhere/x.h"\n' > "$unknown/desktop/high/x.cpp"
expect "IncludeOfAFolderMissingFromTheTableFails" fail "$unknown" \
  "desktop/high/x.cpp:1: includes desktop/nowhere/x.h, whose folder desktop/nowhere is no area"

sideways=$(tree sideways)
printf '4 desktop/side desktop/high\n4 desktop/top desktop/side\n' >> "$sideways/scripts/areas.txt"
expect "TableUsingItsOwnLayerFails" fail "$sideways" "desktop/top (layer 4) may not use desktop/side of layer 4"

echo "$passed passed, $failures failed"
((failures == 0))
