#!/usr/bin/env python3
"""Times two commands as whole processes, run in turn (A B A B ...) on the processors given, and
prints the median wall time of each in milliseconds and the median of the pair-by-pair ratio A/B:
pairing keeps the ratio sound while the machine's speed drifts. Neither command gets a shell; their
output goes to /dev/null. Prints '- - -' when either command cannot run or fails to exit normally.

Usage: paired-runs.py [--runs N] [--cpus 2,3] [--warmup N] -- A ARG... --vs B ARG...
"""
import argparse
import os
import statistics
import sys
import time


def run_once(argv):
    """Wall time in seconds of one run from its start to its reaping, or None if it did not exit."""
    with open(os.devnull, "r+b") as null:
        actions = [(os.POSIX_SPAWN_DUP2, null.fileno(), fd) for fd in (0, 1, 2)]
        start = time.perf_counter()
        pid = os.posix_spawnp(argv[0], argv, os.environ, file_actions=actions)
        _, status, _ = os.wait4(pid, 0)
        elapsed = time.perf_counter() - start
    return elapsed if os.WIFEXITED(status) else None


def main():
    parser = argparse.ArgumentParser(usage=__doc__)
    parser.add_argument("--runs", type=int, default=11)
    parser.add_argument("--warmup", type=int, default=1)
    parser.add_argument("--cpus", default="")
    parser.add_argument("commands", nargs=argparse.REMAINDER)
    options = parser.parse_args()
    words = options.commands[1:] if options.commands[:1] == ["--"] else options.commands
    if "--vs" not in words:
        parser.error("give A ... --vs B ...")
    split = words.index("--vs")
    a, b = words[:split], words[split + 1:]
    if not a or not b:
        parser.error("give A ... --vs B ...")
    if options.cpus:
        # Set here, so that every child inherits it from its start.
        os.sched_setaffinity(0, {int(cpu) for cpu in options.cpus.split(",")})
    try:
        for _ in range(options.warmup):
            run_once(a)
            run_once(b)
        pairs = [(run_once(a), run_once(b)) for _ in range(options.runs)]
    except OSError as error:
        print(f"{error}", file=sys.stderr)
        print("- - -")
        return
    if any(x is None or y is None for x, y in pairs):
        print("- - -")
        return
    ratio = statistics.median(x / y for x, y in pairs)
    print(f"{statistics.median(x for x, _ in pairs) * 1e3:.1f} {statistics.median(y for _, y in pairs) * 1e3:.1f} "
          f"{ratio:.2f}")


if __name__ == "__main__":
    main()
