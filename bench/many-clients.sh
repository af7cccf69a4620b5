#!/usr/bin/env bash
# Many clients at once, for a while, through the running application: 32 clients ($ZARVO_CLIENTS)
# each ask one request after the other for 30 s ($ZARVO_SECONDS), taking turns between a rare word
# (one file's own name, unique by its serial number) and a frequent one (a word of many names, one
# letter), each as a count and as the first 50. On a generated tree of 6,000,000 entries
# ($ZARVO_COMPARE_ENTRIES; or an existing tree, $ZARVO_COMPARE_TREE). The application may be kept
# to some cores ($ZARVO_APP_CORES, as taskset takes them) and the clients to others
# ($ZARVO_CLIENT_CORES). Prints the requests answered a second, the median and the 99th percentile
# of every request, of the rare words' and of the frequent words', the requests that failed, the
# cores the application used and the requests a second for each (which a busy machine changes
# less), and the load.
# Usage: bench/many-clients.sh [build folder]
set -euo pipefail

build=${1:-build}
clients=${ZARVO_CLIENTS:-32}
seconds=${ZARVO_SECONDS:-30}
source "$(dirname "$0")/lib.sh"
serve_bench_tree "${ZARVO_COMPARE_ENTRIES:-6000000}"
[[ -n ${ZARVO_APP_CORES:-} ]] && taskset -a -pc "$ZARVO_APP_CORES" "$app" >/dev/null
on_client_cores() { if [[ -n ${ZARVO_CLIENT_CORES:-} ]]; then taskset -c "$ZARVO_CLIENT_CORES" "$@"; else "$@"; fi; }

mapfile -t rare < <(find "$tree" -name 'invoice[0-9]*.*' -printf '%f\n' | head -8 | sed 's/\..*//')
frequent=(report e photo 2019)

# Each client: one line "rare|frequent milliseconds failed" a request, until the time is up.
client() {  # number
    local n=$1 turn=$1 kind word form start took failed
    local until=$(( ${EPOCHSECONDS} + seconds ))
    while (( EPOCHSECONDS < until )); do
        if (( turn % 2 )); then kind=rare word=${rare[$(( turn / 2 % ${#rare[@]} ))]}
        else kind=frequent word=${frequent[$(( turn / 2 % ${#frequent[@]} ))]}; fi
        if (( turn / 2 % 2 )); then form=(--count); else form=(-n 50); fi
        start=${EPOCHREALTIME//[!0-9]/}
        failed=0
        ask "${form[@]}" -q -- "$word" >/dev/null 2>"$work/client.$n.err" || [[ ! -s $work/client.$n.err ]] || failed=1
        took=$(( (${EPOCHREALTIME//[!0-9]/} - start) / 1000 ))
        echo "$kind $took $failed"
        turn=$(( turn + 1 ))
    done
}
ask() { env -u TOVRICK_INDEX_ROOT "$zarvo" "$@"; }
export -f client ask
export work seconds zarvo

echo "== $tree, $clients clients for $seconds s, rare words ${rare[*]:0:2}…, frequent words ${frequent[*]}"
echo "load:$(uptime | sed 's/.*load average://')"
ticks_before=$(awk '{ print $14 + $15 }' "/proc/$app/stat")
started=${EPOCHREALTIME//[!0-9]/}
pids=()
for i in $(seq 1 "$clients"); do
    on_client_cores bash -c "$(declare -p rare frequent); client $i" >"$work/client.$i.times" &
    pids+=($!)
done
wait "${pids[@]}"
elapsed_us=$(( ${EPOCHREALTIME//[!0-9]/} - started ))
ticks_after=$(awk '{ print $14 + $15 }' "/proc/$app/stat")
echo "load:$(uptime | sed 's/.*load average://')"

times=$(cat "$work"/client.*.times)
requests=$(wc -l <<<"$times")
percentiles() {  # kind ("" for every request): count, median, 99th percentile
    awk -v kind="$1" 'kind == "" || $1 == kind { print $2 }' <<<"$times" | sort -n |
        awk '{ v[NR] = $1 } END { if (NR == 0) print 0, "-", "-"; else print NR, v[int((NR + 1) / 2)], v[int((NR - 1) * 0.99) + 1] }'
}
awk -v n="$requests" -v us="$elapsed_us" -v ticks=$(( ticks_after - ticks_before )) -v hz="$(getconf CLK_TCK)" \
    -v failed="$(awk '{ f += $3 } END { print f + 0 }' <<<"$times")" 'BEGIN {
    cores = ticks / hz / (us / 1e6)
    printf "%d requests, %.1f a second, %d failed; the application used %.2f cores, %.1f requests a second each\n",
        n, n / (us / 1e6), failed, cores, (cores > 0 ? n / (us / 1e6) / cores : 0) }'
printf '%-10s %8s %8s %8s\n' "ms" requests p50 p99
for kind in "" rare frequent; do
    printf '%-10s %8s %8s %8s\n' "${kind:-all}" $(percentiles "$kind")
done
