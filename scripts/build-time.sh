#!/usr/bin/env bash
# Measures the build on a fresh clone, as CI sees it, configured as make check configures it: the cold
# build (empty compiler cache), the test run, and the warm build of a second clone in another folder
# (same cache, so the cache's reuse across folders is measured). Prints the figures and the costliest
# compile steps; keeps the per-file table (<out>/cold-files.tsv) for estimates. Run it again whenever
# a new area is added.
#
#   scripts/build-time.sh [-j JOBS] [--tree] [--out DIR] [--keep]
#     -j JOBS   build and test jobs (default 2: the smallest CI machine)
#     --tree    measure the working tree (tracked and untracked files) instead of the last commit
#     --out DIR where clones, cache and figures go (default: a new folder under /tmp)
#     --keep    keep the clones and the cache afterwards
set -euo pipefail
repo=$(cd "$(dirname "$0")/.." && pwd)
jobs=2
tree=0
keep=0
out=""
while [[ $# -gt 0 ]]; do
  case "$1" in
    -j) jobs=$2; shift 2 ;;
    -j*) jobs=${1#-j}; shift ;;
    --tree) tree=1; shift ;;
    --out) out=$2; shift 2 ;;
    --keep) keep=1; shift ;;
    *) echo "usage: $0 [-j JOBS] [--tree] [--out DIR] [--keep]" >&2; exit 2 ;;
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

# timed <file> <command...>: runs the command, writes its processor seconds to <file> (GNU time).
timed() {
  local file=$1
  shift
  if [[ -x /usr/bin/time ]]; then
    /usr/bin/time -f '%U %S' -o "$file" "$@"
  else
    echo "0 0" >"$file"
    "$@"
  fi
}

cpu_of() {
  awk '{ printf "%d", $1 + $2 }' "$1.cpu"
}

note "build-time: $(date -u '+%Y-%m-%d %H:%M UTC'), $(git -C "$repo" rev-parse --short HEAD)$([[ $tree -eq 1 ]] && echo ' + working tree'), jobs $jobs, $(nproc) cores"
note "load before: $(cut -d' ' -f1-3 /proc/loadavg)"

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

# Tests, as make check runs them.
start=$(date +%s)
test_status=0
(cd "$out/cold" && timed "$out/tests.log.cpu" dbus-run-session -- bash scripts/run-tests.sh build "$jobs") >"$out/tests.log" 2>&1 || test_status=$?
tests=$(seconds_since "$start")
note "test run:    $(mmss "$tests")  ($tests s; processor $(cpu_of "$out/tests.log") s; $(grep -E 'tests passed|tests failed' "$out/tests.log" | tail -1))"

# Warm: a second clone in another folder, same cache.
clone "$out/warm"
ccache --zero-stats >/dev/null
start=$(date +%s)
if ! build "$out/warm" "$out/warm-build.log"; then
  tail -30 "$out/warm-build.log"
  echo "build-time: the warm build failed (see $out/warm-build.log)" >&2
  exit 1
fi
warm=$(seconds_since "$start")
ccache --show-stats >"$out/warm-ccache.txt" 2>&1 || true
hits=$(grep -m1 -E '^ *Hits:' "$out/warm-ccache.txt" | sed 's/^ *//' || true)
warm_cpu=$(cpu_of "$out/warm-build.log")
note "warm build:  $(mmss "$warm")  ($warm s; processor $warm_cpu s = $(mmss $(( warm_cpu / jobs ))) on $jobs idle cores; ccache ${hits:-unknown})"
note "make check:  cold $(mmss $(( cold + tests ))), warm $(mmss $(( warm + tests )))"

# Per-file cost of the cold build from ninja's log: milliseconds, output.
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

if [[ $keep -eq 0 ]]; then
  rm -rf "$out/cold" "$out/warm" "$CCACHE_DIR"
fi
echo "figures: $summary"
exit $test_status
