#!/usr/bin/env bash
# The command-line tool beside plocate and find on the same trees: /usr and a generated tree shaped
# like a home folder of 1,000,000 entries ($ZARVO_COMPARE_ENTRIES; or an existing tree,
# $ZARVO_COMPARE_TREE), a rare and a frequent word each: how many match, and the first 50 of them,
# best of five runs, printed with the ratios and the load.
# The tool runs twice: on the saved index (the application not running) and through the running
# application, which serves the tree alone ($TOVRICK_INDEX_ROOT is what it walks).
# Usage: bench/compare-cli.sh [build folder]   (make bench-cli runs it)
set -euo pipefail

build=${1:-build}
source "$(dirname "$0")/lib.sh"
save="$build/bench/zarvo-save-tree"
[[ -x "$zarvo" && -x "$save" ]] || { echo "build first: make build" >&2; exit 1; }
bench_home

have_plocate=0
command -v plocate >/dev/null && command -v updatedb >/dev/null && have_plocate=1

best() {  # best wall time of five runs of the command, in seconds
    local best=0 start t
    for _ in 1 2 3 4 5; do
        start=$(date +%s%N)
        "$@" >/dev/null 2>&1 || true
        t=$(( $(date +%s%N) - start ))
        (( best == 0 || t < best )) && best=$t
    done
    awk -v ns="$best" 'BEGIN { printf "%.4f", ns / 1e9 }'
}

ratio() { awk -v a="$1" -v b="$2" 'BEGIN { if (a == "-" || b <= 0) print "-"; else printf "%.1f", a / b }'; }

compare() {  # tree, rare word, frequent word
    local tree=$1
    "$save" "$tree" >/dev/null
    [[ $have_plocate == 1 ]] && updatedb -U "$tree" -o "$work/plocate.db" -l no
    echo "== $tree ($(find "$tree" -xdev | wc -l) entries)"
    local words=("$2" "$3") counts=() saved=() served=() savedList=() servedList=()
    for word in "${words[@]}"; do
        counts+=("$("$zarvo" --count -q "$word" || true)")
        saved+=("$(best "$zarvo" --count -q "$word")")
        savedList+=("$(best "$zarvo" -n 50 -q "$word")")
    done
    serve_tree
    for word in "${words[@]}"; do
        served+=("$(best "$zarvo" --count -q "$word")")
        servedList+=("$(best "$zarvo" -n 50 -q "$word")")
    done
    stop_app
    echo "load:$(uptime | sed 's/.*load average://')"
    printf '%-12s %-8s %10s %10s %10s %10s %14s %12s %12s\n' word count saved app plocate find plocate/saved \
        plocate/app find/saved
    for i in 0 1; do
        local word=${words[$i]} z=${saved[$i]} a=${served[$i]} p f
        f=$(best sh -c "find '$tree' -xdev -iname '*$word*' | wc -l")
        if [[ $have_plocate == 1 ]]; then p=$(best plocate -d "$work/plocate.db" -i -c "$word"); else p=-; fi
        printf '%-12s %-8s %10s %10s %10s %10s %14s %12s %12s\n' "$word" "${counts[$i]}" "$z" "$a" "$p" "$f" \
            "$(ratio "$p" "$z")" "$(ratio "$p" "$a")" "$(ratio "$f" "$z")"
    done
    printf '%-12s %-8s %10s %10s %10s %10s %14s %12s\n' "first 50 of" "" saved app plocate "" plocate/saved plocate/app
    for i in 0 1; do
        local word=${words[$i]} z=${savedList[$i]} a=${servedList[$i]} p
        if [[ $have_plocate == 1 ]]; then p=$(best plocate -d "$work/plocate.db" -i -l 50 "$word"); else p=-; fi
        printf '%-12s %-8s %10s %10s %10s %10s %14s %12s\n' "$word" "" "$z" "$a" "$p" "" "$(ratio "$p" "$z")" \
            "$(ratio "$p" "$a")"
    done
}

compare /usr zoneinfo lib
bench_tree "${ZARVO_COMPARE_TREE:-}" "${ZARVO_COMPARE_ENTRIES:-1000000}"
# Rare: one file's own name, its serial number making it unique; frequent: a word in one name in
# thirty (its folders' contents match it too for plocate, which matches whole paths).
rare=$(find "$tree" -name 'invoice[0-9]*.*' -print -quit)
rare=${rare##*/}
compare "$tree" "${rare%%.*}" report
