#!/usr/bin/env python3
"""The application at rest on a tree with more folders than watches, as an ordinary user starts it
with the watch budgets at their default (half of fs.inotify.max_user_watches, three quarters of
fs.fanotify.max_user_marks): the CPU seconds it takes a minute, which is what its periodic look at
the folders with neither a watch nor a mark costs. With --drop, then for the folders with a mark
and for those with neither: the time until the tool finds a file dropped alone into one, then
files dropped into 20 such folders and folders made in 20 others, and until it no longer lists
them once they are deleted; the tree must be one the script may change
(an overlay mounted on a shared tree will do), else it is only read. Run as root; ZARVO_BENCH_UID
(default 65534) is the user, ZARVO_REST_SECONDS (180) the time measured, after
ZARVO_SETTLE_SECONDS (60) to settle.

Usage: sudo bench/unwatched-rest.py TREE [build folder] [--drop]
"""
import os
import sys
import time

sys.path.insert(0, os.path.dirname(os.path.abspath(__file__)))
from liveharness import Work  # noqa: E402

DROPS = 20
LIMIT = 600


def folders_past_watches(work):
    """The folders with a fanotify mark, and those with neither a mark nor an inotify watch."""
    watched, marked = set(), set()
    for info in os.listdir(f"/proc/{work.app.pid}/fdinfo"):
        with open(f"/proc/{work.app.pid}/fdinfo/{info}") as lines:
            for line in lines:
                if " ino:" in line and line.startswith(("inotify", "fanotify")):
                    kind = watched if line.startswith("inotify") else marked
                    kind.add(int(line.split(" ino:")[1].split()[0], 16))
    with_mark, without = [], []
    for folder, _, _ in os.walk(work.tree):
        inode = os.lstat(folder).st_ino
        if inode in marked:
            with_mark.append(folder)
        elif inode not in watched:
            without.append(folder)
    return with_mark, without


def wait_listed(work, paths, present):
    """Seconds until the tool lists each path (present) or no longer lists it, by path."""
    started, seen = time.monotonic(), {}
    while len(seen) < len(paths) and time.monotonic() - started < LIMIT:
        listed = set(work.tool(["-l", "-n", "0", "unwatcheddrop"]).stdout.splitlines())
        for path in paths:
            if path not in seen and (("/" + os.path.relpath(path, work.tree)) in listed) == present:
                seen[path] = time.monotonic() - started
        time.sleep(2)
    return seen


def report(what, seen, paths):
    times = sorted(seen[path] for path in paths if path in seen)
    middle = f", median {times[len(times) // 2]:.0f} s, last {times[-1]:.0f} s" if times else ""
    print(f"  {what} within {LIMIT} s: {len(times)} of {len(paths)}{middle}")


def drop_and_find(work):
    marked, without = folders_past_watches(work)
    for kind, folders in (("with a fanotify mark", marked), ("with neither a watch nor a mark", without)):
        print(f"  {len(folders)} folders {kind}")
        if len(folders) >= 2 * DROPS + 1:
            drop_into(work, folders)


def drop_into(work, folders):
    # One file alone first: whatever pace the rest left, nothing else has hurried it.
    lone = os.path.join(folders[-1], "unwatcheddrop_lone")
    open(lone, "w").close()
    report("a lone new file found", wait_listed(work, [lone], True), [lone])
    os.unlink(lone)
    picks = [folders[k * len(folders) // (2 * DROPS)] for k in range(2 * DROPS)]
    files = [os.path.join(folder, f"unwatcheddrop_{k}") for k, folder in enumerate(picks[:DROPS])]
    made = [os.path.join(folder, f"unwatcheddrop_folder_{k}") for k, folder in enumerate(picks[DROPS:])]
    for path in files:
        open(path, "w").close()
    for path in made:
        os.mkdir(path)
    seen = wait_listed(work, files + made, True)
    report("dropped files found", seen, files)
    report("new folders found", seen, made)
    for path in files:
        os.unlink(path)
    for path in made:
        os.rmdir(path)
    seen = wait_listed(work, files + made, False)
    report("dropped files gone", seen, files)
    report("new folders gone", seen, made)


def main():
    if os.geteuid() != 0 or len(sys.argv) < 2:
        sys.exit(__doc__)
    tree = os.path.abspath(sys.argv[1])
    build = sys.argv[2] if len(sys.argv) > 2 and sys.argv[2] != "--drop" else "build"
    rest = int(os.environ.get("ZARVO_REST_SECONDS", "180"))
    work = Work(build, tree)
    try:
        walked = work.start()
        time.sleep(int(os.environ.get("ZARVO_SETTLE_SECONDS", "60")))
        with open(os.path.join(work.root, "app.log")) as log:
            budget = [line.strip() for line in log if "watch" in line]
        print(f"{build} on {tree}: answering after {walked:.1f} s; {budget[0] if budget else 'every folder watched'}")
        minutes = []
        for left in range(rest, 0, -60):
            span = min(left, 60)
            before, started = work.cpu_seconds(), time.monotonic()
            time.sleep(span)
            used = (work.cpu_seconds() - before) * 60 / (time.monotonic() - started)
            minutes.append(used)
            print(f"  at rest: {used:.2f} CPU s a minute ({used / 60 * 100:.2f} % of a core)")
        minutes.sort()
        print(f"  median: {minutes[len(minutes) // 2]:.2f} CPU s a minute")
        if "--drop" in sys.argv:
            drop_and_find(work)
    finally:
        work.close()  # the tree lies outside the script's own folder


if __name__ == "__main__":
    main()
