#!/usr/bin/env python3
"""Folders readable only later: the application runs as an ordinary user (uid 65534) on a tree of
300 folders and 6,000 files, while root makes changes it cannot read until the end, as `cp -a`,
`tar x` and `rsync -a` run as root do, and as `chmod 000` then `755` does:
  chmod   a watched folder made 000; 3 files created in it, one deleted, one appended to, a new
          folder with a file; 755 again 2 s later
  cp -a   a folder of ENTRIES entries (default 50,000) copied in by root with `cp -a`, each of its
          folders 0700 while it fills
Prints the time until the tool lists exactly what the disk holds (and what is left when it does
not within 90 s), then the time until a file made afterwards in the new folders is found; once on
a first start and once on a start from the saved index.

Usage: sudo bench/unreadable-folders.py [build folder] [ENTRIES]
"""
import os
import subprocess
import sys
import time

sys.path.insert(0, os.path.dirname(os.path.abspath(__file__)))
from liveharness import Work, chown_tree, describe, seconds  # noqa: E402

LIMIT = 90


def make_tree(tree):
    for folder in range(300):
        path = os.path.join(tree, f"d{folder // 20:02d}", f"f{folder:03d}")
        os.makedirs(path, exist_ok=True)
        for file in range(20):
            with open(os.path.join(path, f"file{file:02d}.txt"), "w") as out:
                out.write("x" * file)
    chown_tree(tree)


def make_source(source, entries):
    per_folder = 20
    for folder in range(entries // (per_folder + 1)):
        path = os.path.join(source, f"part{folder // 50:03d}", f"sub{folder:05d}")
        os.makedirs(path, exist_ok=True)
        for file in range(per_folder):
            open(os.path.join(path, f"copied{file:02d}.dat"), "w").close()


def chmod_scenario(work):
    folder = os.path.join(work.tree, "d03/f070")
    os.chmod(folder, 0o000)
    for k in range(3):
        with open(os.path.join(folder, f"made-while-closed{k}.txt"), "w") as out:
            out.write("new" * (k + 1))
    os.unlink(os.path.join(folder, "file05.txt"))
    with open(os.path.join(folder, "file07.txt"), "a") as out:
        out.write("appended")
    os.makedirs(os.path.join(folder, "new-folder"))
    open(os.path.join(folder, "new-folder/inside.txt"), "w").close()
    time.sleep(2)  # closed for a while, as by hand
    os.chmod(folder, 0o755)
    return [os.path.join(folder, "new-folder/later.txt"), os.path.join(folder, "later.txt")]


def copy_scenario(work, source):
    subprocess.run(["cp", "-a", source, os.path.join(work.tree, "d05/copied")], check=True)
    return [os.path.join(work.tree, "d05/copied/part000/sub00001/later.txt"),
            os.path.join(work.tree, "d05/copied/later.txt")]


def run(work, scenario):
    made_later = scenario(work)
    agreed, left = work.time_to_agree(LIMIT)
    print(f"    agrees with the disk after {seconds(agreed, LIMIT)} ({describe(left)})")
    for path in made_later:
        open(path, "w").close()
    found = work.time_to_find(["/" + os.path.relpath(path, work.tree) for path in made_later], 30)
    print(f"    a file made afterwards in the new folders found after {seconds(found, 30)}")


def main():
    if os.geteuid() != 0:
        sys.exit("runs as root: root makes the changes, the application runs as uid 65534")
    build = sys.argv[1] if len(sys.argv) > 1 else "build"
    entries = int(sys.argv[2]) if len(sys.argv) > 2 else 50_000
    for start in ("first start", "start from the saved index"):
        work = Work(build)
        try:
            make_tree(work.tree)
            source = os.path.join(work.root, "source")
            make_source(source, entries)
            work.start()
            if start != "first start":
                work.stop()
                work.start()
            _, left = work.time_to_agree(LIMIT)
            print(f"{start}: {build}; agrees before the changes: {describe(left)}")
            print("  chmod 000, changes, chmod 755:")
            run(work, chmod_scenario)
            print(f"  root's cp -a of {entries} entries:")
            run(work, lambda w: copy_scenario(w, source))
        finally:
            work.close()


if __name__ == "__main__":
    main()
