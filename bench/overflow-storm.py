#!/usr/bin/env python3
"""The live index under an overflow storm: the application, as an ordinary user (uid 65534) started
on a home-shaped tree with a kernel event queue of QUEUE events, while the tree churns (creates,
renames and deletes of files and folders) for SECONDS. Prints the tool's count and note during the
churn, how long after the churn's end the index agrees with a fresh lstat walk of the tree, and how
long a SIGTERM sent in the middle of a second churn takes to end the application.

The queue length is read by the kernel when the application sets up its inotify instance: it is set
just before the start and put back as soon as the application has begun its walk.

Usage (as root): bench/overflow-storm.py [--build DIR] [--entries N] [--seconds S] [--rate OPS]
                 [--queue EVENTS] [--limit S]
"""
import argparse
import os
import random
import shutil
import signal
import subprocess
import sys
import tempfile
import threading
import time

USER = 65534
QUEUE_SETTING = "/proc/sys/fs/inotify/max_queued_events"


def walk(tree):
    """Every entry below the tree, as the index names it (from "/"), by lstat."""
    found = set()
    stack = [""]
    while stack:
        rel = stack.pop()
        try:
            entries = list(os.scandir(tree + rel))
        except OSError:
            continue
        for entry in entries:
            path = rel + "/" + entry.name
            found.add(path)
            if entry.is_dir(follow_symlinks=False):
                stack.append(path)
    return found


class Application:
    def __init__(self, build, work, tree):
        self.tool = os.path.join(build, "zarvo")
        home = os.path.join(work, "home")
        os.makedirs(os.path.join(home, "config", "Zarvo"))
        # The trees lie below /tmp, whose contents a lean index leaves out.
        with open(os.path.join(home, "config", "Zarvo", "settings.json"), "w") as settings:
            settings.write('{"indexSystem": true}')
        for folder, _, files in os.walk(home):
            os.chown(folder, USER, USER)
            for name in files:
                os.chown(os.path.join(folder, name), USER, USER)
        self.env = dict(os.environ, HOME=home, XDG_DATA_HOME=home + "/data", XDG_CONFIG_HOME=home + "/config")
        self.env.pop("DISPLAY", None)
        self.env.pop("TOVRICK_INDEX_ROOT", None)
        self.log = os.path.join(work, "app.log")
        self.tree = tree
        self.process = None

    def as_user(self, command):
        return ["setpriv", f"--reuid={USER}", f"--regid={USER}", "--clear-groups", "--"] + command

    def start(self, queue):
        with open(QUEUE_SETTING) as setting:
            saved = setting.read().strip()
        env = dict(self.env, TOVRICK_INDEX_ROOT=self.tree)
        with open(self.log, "w") as log:
            try:
                with open(QUEUE_SETTING, "w") as setting:
                    setting.write(str(queue))
                self.process = subprocess.Popen(self.as_user([os.path.join(os.path.dirname(self.tool), "Zarvo")]),
                                                env=env, stdout=log, stderr=subprocess.STDOUT)
                # The journal's inotify instance exists before the walk begins.
                deadline = time.monotonic() + 60
                while "Walking" not in open(self.log).read() and time.monotonic() < deadline:
                    if self.process.poll() is not None:
                        break
                    time.sleep(0.01)
            finally:
                with open(QUEUE_SETTING, "w") as setting:
                    setting.write(saved)
        deadline = time.monotonic() + 600
        while time.monotonic() < deadline:
            count, note = self.count()
            if count is not None and not note:
                return
            time.sleep(0.2)
        sys.exit("the application did not come up")

    def ask(self, words, timeout=30):
        try:
            done = subprocess.run(self.as_user([self.tool] + words), env=self.env, capture_output=True, timeout=timeout)
        except subprocess.TimeoutExpired:
            return None, "no answer within %d s" % timeout
        return done.stdout, done.stderr.decode(errors="replace").strip()

    def count(self):
        out, note = self.ask(["--count", "*"])
        try:
            return int(out.decode().strip()), note
        except (AttributeError, ValueError):
            return None, note

    def paths(self):
        out, _ = self.ask(["-l", "-0", "-n", "0", "*"], timeout=120)
        return None if out is None else {p.decode(errors="surrogateescape") for p in out.split(b"\0") if p}

    def quit_seconds(self, limit=120):
        start = time.monotonic()
        self.process.send_signal(signal.SIGTERM)
        try:
            self.process.wait(limit)
        except subprocess.TimeoutExpired:
            self.process.kill()
            self.process.wait()
            return None
        return time.monotonic() - start


class Churn:
    """Creates, renames and deletes files and folders in random folders of the tree at about `rate`
    operations a second until stopped."""

    def __init__(self, tree, rate, seed):
        self.rate = rate
        self.rng = random.Random(seed)
        self.folders = [tree] + [os.path.join(tree, d) for d in self.list_folders(tree)]
        self.made = []  # entries this churn made: (path, is_folder)
        self.ops = 0
        self.stop = threading.Event()
        self.thread = threading.Thread(target=self.run)

    @staticmethod
    def list_folders(tree):
        out = []
        for folder, dirs, _ in os.walk(tree):
            out.extend(os.path.relpath(os.path.join(folder, d), tree) for d in dirs)
        return out

    def step(self, serial):
        rng = self.rng
        kind = rng.random()
        try:
            if kind < 0.35 or not self.made:
                folder = rng.choice(self.folders)
                if rng.random() < 0.3:
                    path = os.path.join(folder, f"storm-dir-{serial}")
                    os.mkdir(path)
                    for i in range(3):
                        os.close(os.open(os.path.join(path, f"inner-{i}.txt"), os.O_CREAT | os.O_WRONLY, 0o644))
                    self.made.append((path, True))
                else:
                    path = os.path.join(folder, f"storm-{serial}.txt")
                    os.close(os.open(path, os.O_CREAT | os.O_WRONLY, 0o644))
                    self.made.append((path, False))
            elif kind < 0.7:
                at = rng.randrange(len(self.made))
                path, is_folder = self.made[at]
                moved = os.path.join(os.path.dirname(path), f"storm-moved-{serial}" + ("" if is_folder else ".txt"))
                os.rename(path, moved)
                self.made[at] = (moved, is_folder)
            else:
                at = rng.randrange(len(self.made))
                path, is_folder = self.made.pop(at)
                shutil.rmtree(path) if is_folder else os.remove(path)
        except OSError:
            pass
        self.ops += 1

    def run(self):
        start = time.monotonic()
        serial = 0
        while not self.stop.is_set():
            for _ in range(50):
                self.step(serial)
                serial += 1
            ahead = start + self.ops / self.rate - time.monotonic()
            if ahead > 0:
                time.sleep(ahead)

    def __enter__(self):
        self.thread.start()
        return self

    def __exit__(self, *_):
        self.stop.set()
        self.thread.join()


def main():
    parser = argparse.ArgumentParser(description=__doc__, formatter_class=argparse.RawDescriptionHelpFormatter)
    parser.add_argument("--build", default="build")
    parser.add_argument("--entries", type=int, default=445_000)  # about 27,000 folders
    parser.add_argument("--seconds", type=float, default=40)
    parser.add_argument("--rate", type=float, default=1750)  # 70,000 in 40 s
    parser.add_argument("--queue", type=int, default=64)
    parser.add_argument("--limit", type=float, default=600, help="longest wait for agreement after the churn")
    args = parser.parse_args()
    if os.geteuid() != 0:
        sys.exit("run as root: the application runs as uid 65534 and the queue length is a system setting")

    work = tempfile.mkdtemp(prefix="zarvo-storm-")
    os.chmod(work, 0o755)
    app = None
    try:
        tree = os.path.join(work, "tree")
        here = os.path.dirname(os.path.abspath(__file__))
        subprocess.run([sys.executable, os.path.join(here, "make-home-tree.py"), tree, str(args.entries)], check=True)
        app = Application(args.build, work, tree)
        app.start(args.queue)
        print(f"serving {app.count()[0]} entries", flush=True)

        with Churn(tree, args.rate, 1) as churn:
            start = time.monotonic()
            while time.monotonic() - start < args.seconds:
                count, note = app.count()
                print(f"  churn {time.monotonic() - start:5.1f} s: count {count} {note!r}", flush=True)
                time.sleep(2)
        print(f"churn: {churn.ops} operations in {args.seconds:.0f} s", flush=True)
        ended = time.monotonic()
        disk = walk(tree)  # the tree no longer changes
        agreed = None
        told = -10.0
        while agreed is None and time.monotonic() - ended < args.limit:
            count, note = app.count()
            after = time.monotonic() - ended
            if count == len(disk):
                index = app.paths()
                confirmed = time.monotonic() - ended
                if index is not None:
                    missing, extra = len(disk - index), len(index - disk)
                    print(f"  {after:6.1f} s after: count {count} as on disk; listed at {confirmed:.1f} s: "
                          f"{missing} missing, {extra} extra {note!r}", flush=True)
                    if not missing and not extra:
                        agreed = (after, confirmed)
                        continue
            elif after - told >= 5:
                print(f"  {after:6.1f} s after: count {count}, {len(disk)} on disk {note!r}", flush=True)
                told = after
            time.sleep(0.2)
        if agreed is None:
            print(f"agreed not within {args.limit:.0f} s after the churn")
        else:
            print("agreed %.1f s after the churn (the count; the listing of every path confirmed it at %.1f s)" % agreed)

        with Churn(tree, args.rate, 2):
            time.sleep(args.seconds / 2)
            took = app.quit_seconds()
        print("SIGTERM during the churn ended the application in %s" %
              ("%.2f s" % took if took is not None else "more than 120 s (killed)"))
        app = None
    finally:
        if app and app.process and app.process.poll() is None:
            app.process.kill()
            app.process.wait()
        shutil.rmtree(work, ignore_errors=True)


if __name__ == "__main__":
    main()
