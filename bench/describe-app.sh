#!/usr/bin/env bash
# Described searches through the running application, as a user starts it, on a tree shaped like a
# home folder ($ZARVO_DESCRIBE_TREE when set, else one of 1,000,000 entries made by make-home-tree.py):
# `zarvo -d "…"` for each description of describe_bench.cpp and a few more, median of five timed
# runs after one warm-up, first after the full walk and again after a restart that loads index.bin.
# Prints each description's median, the median over all and the slowest, with the load average.
# With a folder as second argument, the first 20 answers of each description are written there too
# (one file per pass), to compare the answers of two builds.
# Usage: bench/describe-app.sh [build folder] [answers folder]
set -uo pipefail

build=${1:-build}
answers=${2:-}
source "$(dirname "$0")/lib.sh"
[[ -x "$app_binary" && -x "$zarvo" ]] || { echo "build first: make build" >&2; exit 1; }
[[ -z $answers ]] || mkdir -p "$answers"
bench_home
# The application serves the tree as its "/" (TOVRICK_INDEX_ROOT), and the tree is the user's home:
# the home's files are what the content search reads. Their paths are those inside the tree, so
# the files themselves are not found on disk: the figures leave out the reading of file contents
# (the tree's files are empty anyway) and hold everything else.
export TOVRICK_HOME=/
bench_tree "${ZARVO_DESCRIBE_TREE:-}" 1000000

descriptions=()
while IFS= read -r line; do descriptions+=("$line"); done < <(
    sed -n '/descriptions = {/,/^};/p' "$(dirname "$0")/describe_bench.cpp" | sed -n 's/^ *"\(.*\)",$/\1/p')
descriptions+=("photos from last summer" "large videos")

now_ns() { date +%s%N; }

pass() {  # pass name
    echo "== $1: ${#descriptions[@]} descriptions on $tree, load average: $(cut -d' ' -f1-3 /proc/loadavg)"
    : >"$work/medians"
    [[ -z $answers ]] || : >"$answers/$1.txt"
    for description in "${descriptions[@]}"; do
        env -u TOVRICK_INDEX_ROOT "$zarvo" -d -n 50 "$description" >/dev/null 2>&1
        : >"$work/runs"
        for _ in 1 2 3 4 5; do
            start=$(now_ns)
            env -u TOVRICK_INDEX_ROOT "$zarvo" -d -n 50 "$description" >/dev/null 2>&1
            echo $(( ($(now_ns) - start) / 1000 )) >>"$work/runs"
        done
        ms=$(median <"$work/runs" | awk '{ printf "%.1f", $1 / 1000 }')
        printf '%s\t%s\n' "$ms" "$description" >>"$work/medians"
        printf '%8s ms  %s\n' "$ms" "$description"
        if [[ -n $answers ]]; then
            { echo "## $description"; env -u TOVRICK_INDEX_ROOT "$zarvo" -d -n 20 "$description" 2>&1; } >>"$answers/$1.txt"
        fi
    done
    echo "median over all: $(cut -f1 "$work/medians" | median) ms (goal at most 60); slowest (goal at most 250):"
    sort -rn "$work/medians" | head -5 | awk -F'\t' '{ printf "%8s ms  %s\n", $1, $2 }'
    echo "load average: $(cut -d' ' -f1-3 /proc/loadavg)"
}

serve_tree
pass "after the walk"
stop_app
serve_tree
pass "after a restart"
stop_app
