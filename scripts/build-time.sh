#!/usr/bin/env bash
# Measures the build on a fresh clone, as CI sees it, configured as make check configures it: the cold
# build (empty compiler cache), the test run, the warm rebuild after an edit of one area's source file
# (what a developer waits for), and optionally the build of a second clone in another folder (same
# cache, so the cache's reuse across folders is measured). Prints the figures and the ten costliest
# steps; keeps the per-step table (<out>/cold-files.tsv) for estimates, and writes the figures into the
# README's build-time table. Run it again whenever a new area is added.
#
#   scripts/build-time.sh [-j JOBS] [--tree] [--touch FILE] [--second-clone] [--no-pin] [--no-readme]
#                         [--out DIR] [--keep]
#     -j JOBS        build and test jobs (default 2: the smallest CI machine)
#     --tree         measure the working tree (tracked and untracked files) instead of the last commit
#     --touch FILE   the source edited for the warm rebuild (default: a file of the lowest desktop
#                    area, so that nearly every program links again)
#     --second-clone also build a second clone in another folder with the cache the first one filled
#     --no-pin       use every core (by default builds and tests run on the first JOBS cores only, as
#                    on a machine of that size: the linker and the tests use all the cores they see)
#     --no-readme    leave README.md as it is (the table goes to <out>/readme-table.md only)
#     --out DIR      where clones, cache and figures go (default: a new folder under /tmp)
#     --keep         keep the clones and the cache afterwards
set -euo pipefail
repo=$(cd "$(dirname "$0")/.." && pwd)
jobs=2
tree=0
keep=0
second=0
pin=1
readme=1
touch_file=desktop/host/api_client.cpp
out=""
while [[ $# -gt 0 ]]; do
  case "$1" in
    -j) jobs=$2; shift 2 ;;
    -j*) jobs=${1#-j}; shift ;;
    --tree) tree=1; shift ;;
    --touch) touch_file=$2; shift 2 ;;
    --second-clone) second=1; shift ;;
    --no-pin) pin=0; shift ;;
    --no-readme) readme=0; shift ;;
    --out) out=$2; shift 2 ;;
    --keep) keep=1; shift ;;
    *) echo "usage: $0 [-j JOBS] [--tree] [--touch FILE] [--second-clone] [--no-pin] [--no-readme] [--out DIR] [--keep]" >&2; exit 2 ;;
  esac
done
[[ -n "$out" ]] || out=$(mktemp -d /tmp/pellumo-build-time.XXXXXX)
mkdir -p "$out"
out=$(cd "$out" && pwd)
summary="$out/summary.txt"
: >"$summary"

# A cache of our own: empty for the cold build, and no personal ccache.conf can help (as on CI).
export CCACHE_DIR="$out/ccache"
export CCACHE_CONFIGPATH="$out/ccache.conf"
: >"$CCACHE_CONFIGPATH"
rm -rf "$CCACHE_DIR"
mkdir -p "$CCACHE_DIR"

clone() {
  local dest=$1
  rm -rf "$dest"
  git clone --quiet --no-hardlinks "$repo" "$dest"
  if [[ $tree -eq 1 ]]; then
    # The working tree as it is, uncommitted and new files included (ignored ones, e.g. builds, not).
    (cd "$repo" && git ls-files -z --cached --others --exclude-standard) |
      (cd "$repo" && xargs -0 cp --parents -t "$dest" 2>/dev/null || true)
  fi
}

note() {
  echo "$*" | tee -a "$summary"
}

seconds_since() {
  echo $(( $(date +%s) - $1 ))
}

mmss() {
  printf '%d:%02d' $(( $1 / 60 )) $(( $1 % 60 ))
}

# Configures and builds; appends the processor seconds used (user + system) to <log>.cpu. On a busy
# machine the processor time says more than the wall time: <cpu> / <jobs> is the wall time the same
# build takes on <jobs> idle cores of this speed.
build() {
  local src=$1 log=$2
  cmake -S "$src" -B "$src/build" -G Ninja -DPELLUMO_TEST_PER_PROGRAM=ON >"$log" 2>&1
  timed "$log.cpu" cmake --build "$src/build" -j "$jobs" >>"$log" 2>&1
}

# The first <jobs> cores only, as on a machine with that many.
cores=()
if [[ $pin -eq 1 && $jobs -lt $(nproc) ]] && command -v taskset >/dev/null; then
  cores=(taskset -c "0-$(( jobs - 1 ))")
fi

# timed <file> <command...>: runs the command, writes its processor seconds to <file> (GNU time).
timed() {
  local file=$1
  shift
  if [[ -x /usr/bin/time ]]; then
    "${cores[@]}" /usr/bin/time -f '%U %S' -o "$file" "$@"
  else
    echo "0 0" >"$file"
    "${cores[@]}" "$@"
  fi
}

cpu_of() {
  # GNU time writes a "Command exited with non-zero status" line first when the command failed.
  tail -n 1 "$1.cpu" | awk '{ printf "%d", $1 + $2 }'
}

when="$(date -u '+%Y-%m-%d %H:%M UTC'), $(git -C "$repo" rev-parse --short HEAD)$( (( tree )) && echo ' + working tree' || true)"
load_before=$(cut -d' ' -f1-3 /proc/loadavg)
note "build-time: $when, jobs $jobs, $(nproc) cores$([[ ${#cores[@]} -gt 0 ]] && echo ", run on $jobs of them")"
note "load before: $load_before"

# Cold: first clone, empty cache.
clone "$out/cold"
start=$(date +%s)
if ! build "$out/cold" "$out/cold-build.log"; then
  tail -30 "$out/cold-build.log"
  echo "build-time: the cold build failed (see $out/cold-build.log)" >&2
  exit 1
fi
cold=$(seconds_since "$start")
cold_cpu=$(cpu_of "$out/cold-build.log")
note "cold build:  $(mmss "$cold")  ($cold s; processor $cold_cpu s = $(mmss $(( cold_cpu / jobs ))) on $jobs idle cores; load $(cut -d' ' -f1 /proc/loadavg))"

# Per-step cost of the cold build from ninja's log (read before the warm build adds its own steps):
# milliseconds, output.
awk -F'\t' '!/^#/ { print $2 - $1 "\t" $4 }' "$out/cold/build/.ninja_log" | sort -rn >"$out/cold-files.tsv"
awk -F'\t' '
  { n = $2; sub(/.*\//, "", n) }
  $2 ~ /\.o$/ { c++; cs += $1; next }
  $2 ~ /\.gch$/ { p++; ps += $1; next }
  $2 ~ /\.a$/ { a++; as += $1; next }
  n !~ /\./ && $2 !~ /_autogen/ { l++; ls += $1; next }
  { o++; os += $1 }
  END {
    printf "per step:    %d compiles %.0f s (mean %.2f s), %d precompiled headers %.0f s, %d links %.0f s, %d archives %.0f s, %d other %.0f s\n",
      c, cs / 1000, c ? cs / c / 1000 : 0, p, ps / 1000, l, ls / 1000, a, as / 1000, o, os / 1000
  }' "$out/cold-files.tsv" | tee -a "$summary"
# Compile seconds per folder: where the time goes.
awk -F'\t' '$2 ~ /\.o$/ {
    d = $2; sub(/\/CMakeFiles\/.*/, "", d); s[d] += $1; n[d]++
  } END { for (d in s) printf "%8.0f s %4d files  %s\n", s[d] / 1000, n[d], d }' "$out/cold-files.tsv" |
  sort -rn >"$out/cold-folders.txt"
{
  echo "compile time by folder:"
  cat "$out/cold-folders.txt"
  echo "costliest steps:"
  head -10 "$out/cold-files.tsv" | awk -F'\t' '{ printf "%8.1f s  %s\n", $1 / 1000, $2 }'
} | tee -a "$summary"

# Tests, as make check runs them.
start=$(date +%s)
test_status=0
(cd "$out/cold" && timed "$out/tests.log.cpu" dbus-run-session -- bash scripts/run-tests.sh build "$jobs") >"$out/tests.log" 2>&1 || test_status=$?
tests=$(seconds_since "$start")
tests_cpu=$(cpu_of "$out/tests.log")
tests_result=$(grep -E 'tests passed|tests failed' "$out/tests.log" | tail -1 || true)
note "test run:    $(mmss "$tests")  ($tests s; processor $(cpu_of "$out/tests.log") s; $(grep -E 'tests passed|tests failed' "$out/tests.log" | tail -1))"

# Warm: one source file edited (its content, so the compiler cache cannot answer), then built again.
echo "// edited by build-time.sh" >>"$out/cold/$touch_file"
ccache --zero-stats >/dev/null
start=$(date +%s)
if ! timed "$out/warm-build.log.cpu" cmake --build "$out/cold/build" -j "$jobs" >"$out/warm-build.log" 2>&1; then
  tail -30 "$out/warm-build.log"
  echo "build-time: the warm build failed (see $out/warm-build.log)" >&2
  exit 1
fi
warm=$(seconds_since "$start")
warm_cpu=$(cpu_of "$out/warm-build.log")
warm_steps=$(grep -c '^\[' "$out/warm-build.log" || true)
note "warm build:  $(mmss "$warm")  ($warm s after editing $touch_file; $warm_steps steps; processor $warm_cpu s = $(mmss $(( warm_cpu / jobs ))) on $jobs idle cores)"
note "make check:  cold $(mmss $(( cold + tests )))"

# The README's table: the rows between its two marker lines are replaced.
{
  echo "  <!-- build-time table: written by scripts/build-time.sh -->"
  echo "  | figure ($jobs cores, \`scripts/build-time.sh -j $jobs\`) | time | processor seconds |"
  echo "  | --- | --- | --- |"
  echo "  | date, commit (load before: $load_before) | $when | |"
  echo "  | cold build (fresh clone, empty cache) | $(mmss "$cold") | $cold_cpu |"
  echo "  | test run (\`make check\`'s CTest step: ${tests_result:-no summary}) | $(mmss "$tests") | $tests_cpu |"
  echo "  | cold \`make check\` (build + tests) | $(mmss $(( cold + tests ))) | $(( cold_cpu + tests_cpu )) |"
  echo "  | warm rebuild after editing \`$touch_file\` ($warm_steps steps) | $(mmss "$warm") | $warm_cpu |"
  echo
  echo "  The ten costliest steps of that cold build:"
  echo
  echo "  | step | seconds |"
  echo "  | --- | --- |"
  head -10 "$out/cold-files.tsv" | awk -F'\t' '{ printf "  | `%s` | %.1f |\n", $2, $1 / 1000 }'
  echo "  <!-- end of build-time table -->"
} >"$out/readme-table.md"
if [[ $readme -eq 1 ]]; then
  if grep -q '<!-- build-time table:' "$repo/README.md" && grep -q '<!-- end of build-time table -->' "$repo/README.md"; then
    awk -v table="$out/readme-table.md" '
      /<!-- build-time table:/ { while ((getline line < table) > 0) print line; skip = 1; next }
      /<!-- end of build-time table -->/ { skip = 0; next }
      !skip' "$repo/README.md" >"$out/README.md" && cp "$out/README.md" "$repo/README.md"
    echo "build-time: README.md's table written"
  else
    echo "build-time: README.md has no build-time table markers; the table is in $out/readme-table.md" >&2
  fi
fi

# A second clone in another folder, same cache: what a new worktree costs.
if [[ $second -eq 1 ]]; then
  clone "$out/second"
  ccache --zero-stats >/dev/null
  start=$(date +%s)
  if ! build "$out/second" "$out/second-build.log"; then
    tail -30 "$out/second-build.log"
    echo "build-time: the second clone's build failed (see $out/second-build.log)" >&2
    exit 1
  fi
  second_time=$(seconds_since "$start")
  ccache --show-stats >"$out/second-ccache.txt" 2>&1 || true
  hits=$(grep -m1 -E '^ *Hits:' "$out/second-ccache.txt" | sed 's/^ *//' || true)
  second_cpu=$(cpu_of "$out/second-build.log")
  note "second clone: $(mmss "$second_time")  ($second_time s; processor $second_cpu s = $(mmss $(( second_cpu / jobs ))) on $jobs idle cores; ccache ${hits:-unknown})"
fi

if [[ $keep -eq 0 ]]; then
  rm -rf "$out/cold" "$out/second" "$CCACHE_DIR"
fi
echo "figures: $summary"
exit $test_status
