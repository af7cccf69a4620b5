#!/usr/bin/env python3
"""The application at rest on a tree with more folders than watches, as an ordinary user starts it
with the watch budget at its default (half of fs.inotify.max_user_watches): the CPU seconds it
takes a minute, which is what its periodic look at the folders without a watch costs. The tree is
only read. Run as root; ZARVO_BENCH_UID (default 65534) is the user, ZARVO_REST_SECONDS (180) the
time measured, after a minute to settle.

Usage: sudo bench/unwatched-rest.py TREE [build folder]
"""
import os
import sys
import time

sys.path.insert(0, os.path.dirname(os.path.abspath(__file__)))
from liveharness import Work  # noqa: E402


def main():
    if os.geteuid() != 0 or len(sys.argv) < 2:
        sys.exit(__doc__)
    tree = os.path.abspath(sys.argv[1])
    build = sys.argv[2] if len(sys.argv) > 2 else "build"
    rest = int(os.environ.get("ZARVO_REST_SECONDS", "180"))
    work = Work(build, tree)
    try:
        walked = work.start()
        time.sleep(60)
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
    finally:
        work.close()  # the tree lies outside the script's own folder


if __name__ == "__main__":
    main()
