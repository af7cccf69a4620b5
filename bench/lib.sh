# Sourced by the bench scripts after they set `build`: a temporary home for the application and
# the tool, a tree for it to serve, and the application started and stopped on that tree.

app_binary="$build/Zarvo"
zarvo="$build/zarvo"
bench_dir=$(dirname "${BASH_SOURCE[0]}")

# A home of its own in $work, removed with the application stopped when the script ends. The trees
# lie below folders that a lean index leaves out (/usr, /tmp): its index holds them in full.
bench_home() {
    work=$(mktemp -d)
    export HOME="$work/home" XDG_DATA_HOME="$work/home/data" XDG_CONFIG_HOME="$work/home/config"
    mkdir -p "$XDG_CONFIG_HOME/Zarvo"
    echo '{"indexSystem": true}' >"$XDG_CONFIG_HOME/Zarvo/settings.json"
    trap 'stop_app; rm -rf "$work"' EXIT
}

# $tree: the folder given, else a home-shaped tree of that many entries made in $work.
bench_tree() {  # folder or "", entries
    tree=$1
    [[ -n $tree ]] && return 0
    tree="$work/tree"
    python3 "$bench_dir/make-home-tree.py" "$tree" "$2" >/dev/null
}

# A home of its own and the application serving $ZARVO_COMPARE_TREE, else a tree of that many
# entries made in $work.
serve_bench_tree() {  # entries
    [[ -x "$zarvo" ]] || { echo "build first: make build" >&2; exit 1; }
    bench_home
    bench_tree "${ZARVO_COMPARE_TREE:-}" "$1"
    serve_tree
}

app=
# The application serving $tree as its "/", what it prints in $work/app.log.
start_app() { TOVRICK_INDEX_ROOT="$tree" "$app_binary" >"$work/app.log" 2>&1 & app=$!; }

# The same, once the tool's answer comes from it with no note (not the saved index, not building)
# but the one a tree past the watches always carries.
serve_tree() {
    start_app
    local note
    for _ in $(seq 1 12000); do
        note=$(env -u TOVRICK_INDEX_ROOT "$zarvo" --count no-such-name-anywhere 2>&1 >/dev/null) || true
        [[ -z $note || $note == "Live updates are limited"* ]] && return 0
        sleep 0.05
    done
    echo "the application did not come up" >&2
    exit 1
}

stop_app() {  # [signal]: TERM, the default, lets it save its index; KILL does not
    [[ -n $app ]] && kill -"${1:-TERM}" "$app" 2>/dev/null && wait "$app" 2>/dev/null
    app=
}

median() { sort -n | awk '{ v[NR] = $1 } END { if (NR == 0) print "-"; else print (NR % 2 ? v[(NR + 1) / 2] : (v[NR / 2] + v[NR / 2 + 1]) / 2) }'; }
