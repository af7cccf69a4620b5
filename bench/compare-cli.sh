#!/usr/bin/env bash
# The command-line tool beside plocate on trees shaped like a home folder: the trees named in
# $ZARVO_COMPARE_TREES (separated by spaces; make bench gives 1,000,000, 3,000,000 and 6,000,000
# entries), else one of 1,000,000 entries made here. Each row times the tool and plocate
# (`plocate -i -b`, which matches names as the tool does) as whole processes, in turn on the same
# pinned processor ($ZARVO_COMPARE_CPUS, default 2), and prints their medians in ms and the median
# of the pair-by-pair ratio, with the application stopped (the tool reads the saved index) and
# running on that tree. Each build folder given is measured in turn in the same run (the one before
# a change beside the one after).
# The first read of a saved index checks its every entry and notes the check and the vocabulary:
# it is timed on its own, and the other reads take the notes.
# Usage: bench/compare-cli.sh [build folder...]
set -euo pipefail

builds=("${@:-build}")
cpus=${ZARVO_COMPARE_CPUS:-2}
runs=${ZARVO_COMPARE_RUNS:-11}
bench_dir=$(dirname "$0")
build=${builds[0]}
source "$bench_dir/lib.sh"
for b in "${builds[@]}"; do
    [[ -x "$b/zarvo" && -x "$b/bench/zarvo-save-tree" ]] || { echo "build first: make build ($b)" >&2; exit 1; }
done
command -v plocate >/dev/null && command -v updatedb >/dev/null || { echo "plocate and updatedb are needed" >&2; exit 1; }
bench_home

paired() {  # tool arguments | plocate arguments: "tool-ms plocate-ms ratio"
    local split=("$@")
    python3 "$bench_dir/paired-runs.py" --runs "$runs" --cpus "$cpus" -- "$zarvo" "${split[@]}"
}

# The rows: a word no name holds, a typo of a frequent word, a rare name (one file's own name, its
# serial number making it unique), and the first 50 of one letter, the heaviest listing a user starts
# typing.
rows() {  # rare name: label, tool arguments, --vs, plocate arguments, per row
    local rare=$1 db=$work/plocate.db
    printf '%s\n' "count, no match (zqxjkwv)|--count -q zqxjkwv|-c zqxjkwv" \
        "count, typo (reprot)|--count -q reprot|-c reprot" \
        "count of a rare name ($rare)|--count -q $rare|-c $rare" \
        "first 50 of e|-l -n 50 -q e|-l 50 e"
}

measure() {  # rare name: one line per row, "label|tool plocate ratio"
    local label tool located
    while IFS='|' read -r label tool located; do
        # shellcheck disable=SC2086  # the rows' arguments are words without spaces
        echo "$label|$(paired $tool --vs plocate -d "$work/plocate.db" -i -b $located)"
    done < <(rows "$1")
}

compare() {  # tree
    local tree=$1 rare
    rare=$(find "$tree" -name 'invoice[0-9]*.*' -print -quit)
    rare=${rare##*/}
    rare=${rare%%.*}
    updatedb -U "$tree" -o "$work/plocate.db" -l 0
    echo "== $tree ($(find "$tree" -xdev | wc -l) entries), pinned to processor $cpus, medians of $runs pairs"
    for build in "${builds[@]}"; do
        app_binary="$build/Zarvo"
        zarvo="$build/zarvo"
        rm -rf "$XDG_DATA_HOME/Zarvo"
        "$build/bench/zarvo-save-tree" "$tree" >/dev/null
        # Only a file saved a few seconds ago is noted.
        sleep 2.1
        local start=$(date +%s%N)
        "$zarvo" --count -q reprot >/dev/null 2>&1 || true
        local firstRead=$(( $(date +%s%N) - start ))
        measure "$rare" >"$work/stopped"
        serve_tree
        measure "$rare" >"$work/running"
        stop_app
        awk -v ns="$firstRead" -v b="$build" 'BEGIN { printf "-- %s: first read of the saved index, which checks it: %.3f s\n", b, ns / 1e9 }'
        printf '%-40s %22s %22s\n' "ms, tool / plocate -> ratio" "application running" "application stopped"
        paste -d '|' "$work/running" "$work/stopped" | awk -F'|' '{
            split($2, a, " "); split($4, s, " ");
            printf "%-40s %10s/%-5s -> %4s %10s/%-5s -> %4s\n", $1, a[1], a[2], a[3], s[1], s[2], s[3] }'
    done
    echo "load:$(uptime | sed 's/.*load average://')"
}

trees=${ZARVO_COMPARE_TREES:-}
if [[ -z $trees ]]; then
    bench_tree "" 1000000
    trees=$tree
fi
for tree in $trees; do compare "$tree"; done
