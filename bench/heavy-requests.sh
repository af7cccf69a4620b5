#!/usr/bin/env bash
# Light requests beside heavy ones, through the running application as a user starts both: three
# clients ($ZARVO_HEAVY_CLIENTS; 0 gives the same figures at rest) keep asking for one of the
# heaviest searches that the request limits allow, a word 256 times with every result listed (the
# default word "/" is a path term, which builds the path of every entry for each of its copies),
# while a rare word is counted again and again and new files are made and looked for until the tool
# finds them. Prints the rare word's median and slowest answer, the median and slowest time from a
# file's creation to its being found, how long the heavy requests took and how they ended, and the
# load. A home-shaped tree of 1,000,000 entries ($ZARVO_COMPARE_ENTRIES), or an existing tree
# ($ZARVO_COMPARE_TREE), in which a folder of its own is made and removed again.
# Usage: bench/heavy-requests.sh [build folder] [heavy word]
set -euo pipefail

build=${1:-build}
heavy_word=${2:-/}
heavy_count=${ZARVO_HEAVY_CLIENTS:-3}
source "$(dirname "$0")/lib.sh"
[[ -x "$zarvo" ]] || { echo "build first: make build" >&2; exit 1; }
bench_home

bench_tree "${ZARVO_COMPARE_TREE:-}" "${ZARVO_COMPARE_ENTRIES:-1000000}"
own="$tree/zarvo-heavy-bench"
rm -rf "$own"
mkdir -p "$own"
trap 'stop_app; rm -rf "$work" "$own"' EXIT
for i in 1 2 3; do : >"$own/klzqv_$i.txt"; done
serve_tree
# The index saved once after the walk, which keeps the index's queue busy for a while: the figures
# are those of an application at work, not of one starting.
for _ in $(seq 1 1200); do [[ -s $XDG_DATA_HOME/Zarvo/index.bin ]] && break; sleep 0.05; done

ask() { env -u TOVRICK_INDEX_ROOT "$zarvo" "$@"; }
now() { date +%s%N; }

heavy=()
for _ in $(seq 1 256); do heavy+=("$heavy_word"); done
stop_heavy=$work/stop-heavy
mkdir -p "$work/heavy"
heavy_clients=()
for client in $(seq 1 "$heavy_count"); do
    (
        while [[ ! -e $stop_heavy ]]; do
            start=$(now)
            ask -q -l -n 0 -- "${heavy[@]}" >/dev/null 2>"$work/heavy/last.$client" || true
            echo "$(( ($(now) - start) / 1000000 )) $(head -c 60 "$work/heavy/last.$client")" >>"$work/heavy/$client"
        done
    ) &
    heavy_clients+=($!)
done
sleep 2  # the heavy requests are under way

echo "== $tree, $heavy_count clients asking for 256 words of \"$heavy_word\" each, again and again"
echo "load:$(uptime | sed 's/.*load average://')"
: >"$work/count.ms"
for _ in $(seq 1 30); do
    start=$(now)
    [[ $(ask --count -q klzqv_) == 3 ]] || echo "the rare word's count was wrong" >&2
    echo $(( ($(now) - start) / 1000000 )) >>"$work/count.ms"
done
: >"$work/found.ms"
for i in $(seq 1 20); do
    name="freshqv_$i.txt"
    start=$(now)
    : >"$own/$name"
    until [[ $(ask --count -q "$name" 2>/dev/null) == 1 ]]; do
        (( ($(now) - start) / 1000000000 < 30 )) || { echo "$name not found within 30 s" >&2; break; }
        sleep 0.02
    done
    echo $(( ($(now) - start) / 1000000 )) >>"$work/found.ms"
done
echo "load:$(uptime | sed 's/.*load average://')"
touch "$stop_heavy"

echo "new files found after (ms): $(tr "\n" " " <"$work/found.ms")"
printf '%-24s %8s %8s\n' "" median slowest
printf '%-24s %6s ms %6s ms\n' "rare-word count" "$(median <"$work/count.ms")" "$(sort -n "$work/count.ms" | tail -1)"
printf '%-24s %6s ms %6s ms\n' "new file found" "$(median <"$work/found.ms")" "$(sort -n "$work/found.ms" | tail -1)"
(( heavy_count > 0 )) || exit 0
wait "${heavy_clients[@]}"
printf '%-24s %6s ms %6s ms\n' "heavy request" "$(cat "$work/heavy/"[0-9]* | awk '{ print $1 }' | median)" \
    "$(cat "$work/heavy/"[0-9]* | awk '{ print $1 }' | sort -n | tail -1)"
echo "how the heavy requests ended (stderr, empty when answered):"
cat "$work/heavy/"[0-9]* | cut -d' ' -f2- | sort | uniq -c
