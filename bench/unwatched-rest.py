#!/usr/bin/env python3
"""The application at rest on a tree with more folders than watches, as an ordinary user starts it
with the watch budget at its default (half of fs.inotify.max_user_watches): the CPU seconds it
takes a minute, which is what its periodic look at the folders without a watch costs. With --drop,
then the time until the tool finds a file dropped into each of 20 folders without a watch, and
until it no longer lists them once they are deleted; the tree must be one the script may change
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


def unwatched_folders(work):
    watched = set()
    for info in os.listdir(f"/proc/{work.app.pid}/fdinfo"):
        with open(f"/proc/{work.app.pid}/fdinfo/{info}") as lines:
            for line in lines:
                if line.startswith("inotify") and " ino:" in line:
                    watched.add(int(line.split(" ino:")[1].split()[0], 16))
    return [folder for folder, _, _ in os.walk(work.tree) if os.lstat(folder).st_ino not in watched]


def drop_and_find(work):
    folders = unwatched_folders(work)
    print(f"  {len(folders)} folders without a watch")
    if len(folders) < DROPS:
        return
    files = [os.path.join(folders[k * len(folders) // DROPS], f"unwatcheddrop_{k}") for k in range(DROPS)]
    for path in files:
        open(path, "w").close()
    for what, present in (("found", True), ("gone", False)):
        started, seen = time.monotonic(), {}
        while len(seen) < DROPS and time.monotonic() - started < LIMIT:
            listed = work.tool(["-l", "-n", "0", "unwatcheddrop"]).stdout.splitlines()
            for path in files:
                if path not in seen and (("/" + os.path.relpath(path, work.tree)) in listed) == present:
                    seen[path] = time.monotonic() - started
            time.sleep(2)
        times = sorted(seen.values())
        middle = f", median {times[len(times) // 2]:.0f} s, last {times[-1]:.0f} s" if times else ""
        print(f"  dropped files {what} within {LIMIT} s: {len(times)} of {DROPS}{middle}")
        if present:
            for path in files:
                os.unlink(path)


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
