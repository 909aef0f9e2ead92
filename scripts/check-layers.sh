#!/usr/bin/env bash
# Fails when a source or header of an area includes a header of an area it may not use, naming the
# file, the line and the rule of the layer table (scripts/areas.txt). Also fails on a source in a
# folder that the table lacks, and on a table whose areas use their own layer or one above.
# Usage: check-layers.sh [<source tree> [<table>]]
set -euo pipefail
root=$(cd "${1:-$(dirname "$0")/..}" && pwd)
table=$(cd "$(dirname "${2:-$root/scripts/areas.txt}")" && pwd)/$(basename "${2:-$root/scripts/areas.txt}")
cd "$root"
shown=${table#"$root"/}

# The top folders that hold areas (core, desktop); files directly in them belong to no area.
mapfile -t tops < <(awk '!/^[[:space:]]*(#|$)/ { split($2, p, "/"); print p[1] }' "$table" | sort -u)
existing=()
for top in "${tops[@]}"; do [[ -d $top ]] && existing+=("$top"); done
files=()
if ((${#existing[@]})); then
  mapfile -t files < <(find "${existing[@]}" -type f \( -name '*.h' -o -name '*.cpp' \) | LC_ALL=C sort)
fi

awk -v table="$table" -v shown="$shown" -v tops="${tops[*]}" '
function fail(msg) { print msg > "/dev/stderr"; errors++ }
function dirOf(path) { sub(/\/[^\/]*$/, "", path); return path }
function isTop(dir) { return (dir in top) }
BEGIN {
  split(tops, t, " "); for (i in t) top[t[i]] = 1
  while ((getline line < table) > 0) {
    lineNo++
    if (line ~ /^[[:space:]]*(#|$)/) continue
    n = split(line, f, /[[:space:]]+/)
    first = (f[1] == "") ? 2 : 1
    layer = f[first]; area = f[first + 1]
    if (layer !~ /^[0-9]+$/ || area == "") { fail(shown ":" lineNo ": expected <layer> <area> <uses...>"); continue }
    if (area in layerOf) { fail(shown ":" lineNo ": " area " is listed twice"); continue }
    rule = line; gsub(/[[:space:]]+/, " ", rule); sub(/^ /, "", rule)
    layerOf[area] = layer + 0; ruleOf[area] = shown ":" lineNo ": " rule; areas[++areaCount] = area
    uses[area] = ""
    for (i = first + 2; i <= n; i++) if (f[i] != "") uses[area] = uses[area] " " f[i]
    if (layer + 0 > maxLayer) maxLayer = layer + 0
  }
  close(table)
  # Each area may use what it names and what those may use; what it names sits lower.
  for (l = 0; l <= maxLayer; l++) for (k = 1; k <= areaCount; k++) {
    a = areas[k]; if (layerOf[a] != l) continue
    m = split(uses[a], u, " ")
    for (i = 1; i <= m; i++) {
      b = u[i]
      if (!(b in layerOf)) { fail(ruleOf[a] "\n  " b " is no area of the table"); continue }
      if (layerOf[b] >= l) { fail(ruleOf[a] "\n  " a " (layer " l ") may not use " b " of layer " layerOf[b] ": an area uses only lower layers"); continue }
      allowed[a SUBSEP b] = 1
      for (j = 1; j <= areaCount; j++) if ((b SUBSEP areas[j]) in allowed) allowed[a SUBSEP areas[j]] = 1
    }
  }
}
FNR == 1 {
  files++
  current = dirOf(FILENAME)
  if (!(current in layerOf)) {
    if (!isTop(current)) fail(FILENAME ": its folder " current " is no area of " shown ": add the area to the table")
    current = ""
  }
}
current != "" && /^[[:space:]]*#[[:space:]]*include[[:space:]]*["<]/ {
  if (!match($0, /["<][^">]+[">]/)) next
  path = substr($0, RSTART + 1, RLENGTH - 2)
  split(path, p, "/")
  if (!isTop(p[1]) || index(path, "/") == 0) next
  target = dirOf(path)
  if (target == current || ((current SUBSEP target) in allowed)) next
  if (!(target in layerOf)) {
    fail(FILENAME ":" FNR ": includes " path ", whose folder " target " is no area of the table")
    next
  }
  fail(FILENAME ":" FNR ": " current " may not use " target " (includes " path ")\n  rule " ruleOf[current])
}
END {
  if (errors) { printf "layer check: %d forbidden include(s) or table error(s)\n", errors > "/dev/stderr"; exit 1 }
  printf "layer check: %d files in %d areas follow %s\n", files, areaCount, shown
}
' "${files[@]}" /dev/null
