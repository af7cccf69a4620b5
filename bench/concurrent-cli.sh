#!/usr/bin/env bash
# Many command-line tools at once through the running application: 64 clients (or
# $ZARVO_CLIENTS) ask for a count and for the first 50 results of a word at the same moment, on a
# generated tree of 3,000,000 entries ($ZARVO_COMPARE_ENTRIES; or an existing tree,
# $ZARVO_COMPARE_TREE). Prints each batch's fastest, median and slowest answer, how many clients
# were answered by the application (not the saved index, not an error), and the load.
# Usage: bench/concurrent-cli.sh [build folder] [word]
set -euo pipefail

build=${1:-build}
word=${2:-report}
clients=${ZARVO_CLIENTS:-64}
source "$(dirname "$0")/lib.sh"
serve_bench_tree "${ZARVO_COMPARE_ENTRIES:-3000000}"

batch() {  # label, tool arguments...: every client at once; each writes its seconds and its notes
    local label=$1; shift
    local out="$work/$label"
    mkdir -p "$out"
    local pids=()
    for i in $(seq 1 "$clients"); do
        (
            start=$(date +%s%N)
            "$zarvo" "$@" >/dev/null 2>"$out/$i.notes" || true
            echo $(( $(date +%s%N) - start )) > "$out/$i.ns"
        ) &
        pids+=($!)
    done
    wait "${pids[@]}"  # the clients, not the application
    local answered
    answered=$( (grep -L -e "isn't open" -e '^zarvo:' "$out"/*.notes || true) | wc -l)
    cat "$out"/*.ns | sort -n | awk -v label="$label" -v answered="$answered" -v n="$clients" '
        { t[NR] = $1 / 1e9 }
        END { printf "%-14s %8.3f %8.3f %8.3f %9s\n", label, t[1], t[int((NR + 1) / 2)], t[NR], answered "/" n }'
}

echo "== $tree, $clients clients at once, word \"$word\""
echo "load:$(uptime | sed 's/.*load average://')"
printf '%-14s %8s %8s %8s %9s\n' "" fastest median slowest answered
batch count --count -q "$word"
batch first-50 -n 50 -q "$word"
echo "load:$(uptime | sed 's/.*load average://')"
