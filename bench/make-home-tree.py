#!/usr/bin/env python3
"""Writes a tree shaped like a large home folder below ROOT for the build benchmarks: about ENTRIES
entries (default 1,000,000) in about 58,000 folders some fifteen levels deep, folders near the top
holding a few folders each and deeper ones mostly up to 60 files. Names have the lengths people
and programs give them: words, dates, numbers and version strings, some with accents or in other
scripts, most with an extension. Files are empty, their times spread over ten years. The same
arguments give the same tree.

Usage: bench/make-home-tree.py ROOT [ENTRIES]   (ROOT must not exist yet)
"""
import os
import random
import sys

WORDS = ["report", "invoice", "photo", "notes", "draft", "budget", "summary", "build", "data", "backup",
         "meeting", "project", "presentation", "contract", "letter", "holiday", "scan", "screenshot",
         "Résumé", "café", "Übersicht", "projekt", "facture", "año", "写真", "документ", "final", "v2",
         "copy", "old", "new", "test", "config", "index", "main", "utils", "module", "package", "readme",
         "IMG", "DSC", "Recording", "Untitled", "export", "thumbnail", "cache", "log", "lib"]
EXTENSIONS = [".pdf", ".txt", ".jpg", ".jpeg", ".png", ".docx", ".xlsx", ".cpp", ".h", ".py", ".js",
              ".md", ".json", ".html", ".mp3", ".mp4", ".zip", ".tar.gz", ".log", ".csv", ""]
SEPARATORS = [" ", "_", "-", ".", ""]


def name(rng, serial, folder):
    parts = [rng.choice(WORDS) for _ in range(rng.choice((1, 1, 1, 2, 2)))]
    shape = rng.random()
    if shape < 0.2:
        parts.append(f"{rng.randint(2010, 2025)}-{rng.randint(1, 12):02d}-{rng.randint(1, 28):02d}")
    elif shape < 0.3:
        parts.append(f"{rng.randint(1, 9)}.{rng.randint(0, 20)}.{rng.randint(0, 99)}")
    parts.append(str(serial))  # names are unique within a folder, and mostly across the tree
    text = rng.choice(SEPARATORS).join(parts)
    return text if folder else text + rng.choice(EXTENSIONS)


def main():
    if len(sys.argv) == 2 and sys.argv[1] in ("-h", "--help"):
        print(__doc__)
        return
    # An option or a count that is not a number would otherwise name the tree it builds.
    if len(sys.argv) not in (2, 3) or sys.argv[1].startswith("-") or (len(sys.argv) == 3 and not sys.argv[2].isdigit()):
        sys.exit(__doc__)
    root = sys.argv[1]
    wanted = int(sys.argv[2]) if len(sys.argv) == 3 else 1_000_000
    if os.path.exists(root):
        sys.exit(f"{root} exists already")
    rng = random.Random(20240601)
    os.makedirs(root)
    folders = [(root, 0)]
    made = 0
    start = 1_260_000_000
    at = 0
    while at < len(folders) and made < wanted:
        folder, depth = folders[at]
        at += 1
        # Folders near the top mostly hold folders; deeper ones mostly files, as in a real home.
        branch = rng.random() < (1.0 if depth < 3 else 0.6 if depth < 6 else 0.3)
        children = rng.randint(3, 10) if branch else rng.randint(5, 60)
        for child in range(children):
            if made >= wanted:
                break
            made += 1
            # The line of folders to fill never runs dry before the tree is whole.
            is_folder = rng.random() < (0.6 if branch else 0.01) or (at == len(folders) and child == children - 1)
            path = os.path.join(folder, name(rng, made, is_folder))
            when = start + rng.randint(0, 315_000_000)
            if is_folder:
                os.mkdir(path)
                folders.append((path, depth + 1))
            else:
                os.close(os.open(path, os.O_CREAT | os.O_WRONLY, 0o644))
                os.utime(path, (when, when))
    print(f"{made} entries in {len(folders)} folders below {root}")


if __name__ == "__main__":
    main()
