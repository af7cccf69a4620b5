#!/usr/bin/env bash
# The command-line tool beside plocate and find on the same trees: /usr and generated trees shaped
# like a home folder, of 1,000,000 entries ($ZARVO_COMPARE_ENTRIES) or the existing trees named in
# $ZARVO_COMPARE_TREES (separated by spaces; make bench gives one of 1,000,000 and one of
# 3,000,000 entries). For a rare word, a frequent word and one letter: how many match, and the
# first 50 of them, best of five runs, printed with the load and each time as a multiple of
# plocate's (`plocate -i -b`, which matches names as the tool does).
# The tool runs twice: on the saved index (the application not running) and through the running
# application, which serves one tree at a time ($TOVRICK_INDEX_ROOT is what it walks); beside the
# application's times stands the processor time it spent on each request. The first read of a
# saved index checks its every entry and notes the check: it is timed on its own, and the other
# reads take the note.
# Usage: bench/compare-cli.sh [build folder]
set -euo pipefail

build=${1:-build}
source "$(dirname "$0")/lib.sh"
save="$build/bench/zarvo-save-tree"
[[ -x "$zarvo" && -x "$save" ]] || { echo "build first: make build" >&2; exit 1; }
bench_home

have_plocate=0
command -v plocate >/dev/null && command -v updatedb >/dev/null && have_plocate=1

runs=5
best() {  # best wall time of five runs of the command, in seconds
    local best=0 start t
    for _ in $(seq 1 $runs); do
        start=$(date +%s%N)
        "$@" >/dev/null 2>&1 || true
        t=$(( $(date +%s%N) - start ))
        (( best == 0 || t < best )) && best=$t
    done
    awk -v ns="$best" 'BEGIN { printf "%.4f", ns / 1e9 }'
}

# The application's processor time in clock ticks, all its threads.
app_ticks() { awk '{ print $14 + $15 }' "/proc/$app/stat"; }

# The best of five through the application, then the processor time it spent per request, in seconds.
served() {
    local before after wall
    before=$(app_ticks)
    wall=$(best "$@")
    after=$(app_ticks)
    awk -v w="$wall" -v t=$(( after - before )) -v hz="$(getconf CLK_TCK)" -v n=$runs \
        'BEGIN { printf "%s %.4f", w, t / hz / n }'
}

times() { awk -v a="$1" -v b="$2" 'BEGIN { if (a == "-" || b == "-" || b <= 0) print "-"; else printf "%.1f", a / b }'; }

plocate_time() {  # word, plocate's own options
    if [[ $have_plocate == 1 ]]; then best plocate -d "$work/plocate.db" -i -b "${@:2}" "$1"; else echo -; fi
}

compare() {  # tree, words...
    local tree=$1
    shift
    local words=("$@")
    "$save" "$tree" >/dev/null
    [[ $have_plocate == 1 ]] && updatedb -U "$tree" -o "$work/plocate.db" -l 0
    # Only a file saved a few seconds ago is noted.
    sleep 2.1
    local start=$(date +%s%N)
    "$zarvo" --count -q "${words[0]}" >/dev/null 2>&1 || true
    local firstRead=$(( $(date +%s%N) - start ))
    echo "== $tree ($(find "$tree" -xdev | wc -l) entries)"
    local counts=() saved=() savedList=() byApp=() byAppList=()
    for word in "${words[@]}"; do
        counts+=("$("$zarvo" --count -q "$word" || true)")
        saved+=("$(best "$zarvo" --count -q "$word")")
        savedList+=("$(best "$zarvo" -l -n 50 -q "$word")")
    done
    : >"$work/started"
    serve_tree
    # The application saves the index of its walk, and a tree with more folders than it may watch
    # has their times looked at: its processor time counts the requests alone once it rests.
    for _ in $(seq 1 1200); do [[ $XDG_DATA_HOME/Zarvo/index.bin -nt $work/started ]] && break; sleep 0.05; done
    local before
    for _ in $(seq 1 60); do
        before=$(app_ticks)
        sleep 1
        (( $(app_ticks) - before <= 1 )) && break
    done
    for word in "${words[@]}"; do
        byApp+=("$(served "$zarvo" --count -q "$word")")
        byAppList+=("$(served "$zarvo" -l -n 50 -q "$word")")
    done
    stop_app
    echo "load:$(uptime | sed 's/.*load average://')"
    awk -v ns="$firstRead" 'BEGIN { printf "first read of the saved index, which checks it: %.4f s\n", ns / 1e9 }'
    printf '%-14s %-8s %9s %9s %9s %9s %9s %11s %9s %10s\n' count matches saved app app-cpu plocate find \
        saved/ploc app/ploc find/saved
    for i in "${!words[@]}"; do
        local word=${words[$i]} z=${saved[$i]} a c p f
        read -r a c <<<"${byApp[$i]}"
        p=$(plocate_time "$word" -c)
        f=$(best sh -c "find '$tree' -xdev -iname '*$word*' | wc -l")
        printf '%-14s %-8s %9s %9s %9s %9s %9s %11s %9s %10s\n' "$word" "${counts[$i]}" "$z" "$a" "$c" "$p" "$f" \
            "$(times "$z" "$p")" "$(times "$a" "$p")" "$(times "$f" "$z")"
    done
    printf '%-14s %-8s %9s %9s %9s %9s %9s %11s %9s\n' "first 50" "" saved app app-cpu plocate "" saved/ploc \
        app/ploc
    for i in "${!words[@]}"; do
        local word=${words[$i]} z=${savedList[$i]} a c p
        read -r a c <<<"${byAppList[$i]}"
        p=$(plocate_time "$word" -l 50)
        printf '%-14s %-8s %9s %9s %9s %9s %9s %11s %9s\n' "$word" "" "$z" "$a" "$c" "$p" "" "$(times "$z" "$p")" \
            "$(times "$a" "$p")"
    done
}

compare /usr zoneinfo lib
trees=${ZARVO_COMPARE_TREES:-}
if [[ -z $trees ]]; then
    bench_tree "" "${ZARVO_COMPARE_ENTRIES:-1000000}"
    trees=$tree
fi
for tree in $trees; do
    # Rare: one file's own name, its serial number making it unique; frequent: a word in one name in
    # thirty; one letter: in most names, the heaviest listing a user starts typing.
    rare=$(find "$tree" -name 'invoice[0-9]*.*' -print -quit)
    rare=${rare##*/}
    compare "$tree" "${rare%%.*}" report e
done
