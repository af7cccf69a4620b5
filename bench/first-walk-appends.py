#!/usr/bin/env python3
"""Files written during the first walk: the application runs as an ordinary user (uid 65534) with
no saved index on a home-shaped tree of ENTRIES entries (default 1,000,000) made for the run, while
root appends to 400 files spread over the tree until the walk has ended. Prints how many of them
the tool lists at their size on disk at once and after 30, 65 and 150 s, and the time until all are.

Usage: sudo bench/first-walk-appends.py [build folder] [ENTRIES]
"""
import json
import os
import subprocess
import sys
import threading
import time

sys.path.insert(0, os.path.dirname(os.path.abspath(__file__)))
from liveharness import Work, chown_tree  # noqa: E402

FILES = 400
STEM = "appendprobe"


def spread_files(tree):
    folders = [folder for folder, _, _ in os.walk(tree)]
    files = []
    for k in range(FILES):
        path = os.path.join(folders[k * len(folders) // FILES], f"{STEM}_{k}.log")
        with open(path, "w") as out:
            out.write("start\n")
        files.append(path)
    return files


def right_sizes(work, files):
    tool = work.tool(["-l", "-n", "0", "--json", STEM])
    listed = {}
    for line in tool.stdout.splitlines():
        entry = json.loads(line)
        listed[entry["path"]] = entry.get("size")
    return sum(1 for path in files
               if listed.get("/" + os.path.relpath(path, work.tree)) == os.lstat(path).st_size)


def main():
    if os.geteuid() != 0:
        sys.exit("runs as root: root writes the files, the application runs as uid 65534")
    build = sys.argv[1] if len(sys.argv) > 1 else "build"
    entries = int(sys.argv[2]) if len(sys.argv) > 2 else 1_000_000
    work = Work(build)
    try:
        subprocess.run([sys.executable, os.path.join(os.path.dirname(__file__), "make-home-tree.py"), work.tree,
                        str(entries)], check=True, stdout=subprocess.DEVNULL)
        chown_tree(work.tree)
        files = spread_files(work.tree)
        walking = threading.Event()
        walking.set()

        def append():
            rounds = 0
            while walking.is_set():
                for path in files:
                    with open(path, "a") as out:
                        out.write(f"line {rounds}\n")
                rounds += 1

        appender = threading.Thread(target=append)
        appender.start()
        walked = work.start()
        walking.clear()
        appender.join()
        ended = time.monotonic()
        print(f"{build}: {entries} entries, walked and answering after {walked:.1f} s; the appends end then")
        agreed = None
        for mark in (0, 30, 65, 150):
            while time.monotonic() - ended < mark:
                right = right_sizes(work, files)
                if right == FILES and agreed is None:
                    agreed = time.monotonic() - ended
                time.sleep(1)
            right = right_sizes(work, files)
            if right == FILES and agreed is None:
                agreed = time.monotonic() - ended
            print(f"  after {mark:3d} s: {right} of {FILES} at their size on disk")
        print(f"  all {FILES} right after " + (f"{agreed:.1f} s" if agreed is not None else "more than 150 s"))
    finally:
        work.close()


if __name__ == "__main__":
    main()
