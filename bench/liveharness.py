"""Shared by the live-index reproduction scripts: the application started as an ordinary user
(uid 65534) on a tree of its own, with a home that user owns, while root changes the tree; and the
oracle, a fresh lstat walk compared with what the command-line tool lists.
"""
import json
import os
import shutil
import signal
import subprocess
import tempfile
import time

# An ordinary user; ZARVO_BENCH_UID picks another, whose watches no other program counts.
USER = int(os.environ.get("ZARVO_BENCH_UID", "65534"))


def as_user(command):
    return ["setpriv", f"--reuid={USER}", f"--regid={USER}", "--clear-groups", "--"] + command


def chown_tree(path):
    for folder, dirs, files in os.walk(path):
        os.lchown(folder, USER, USER)
        for name in files + dirs:
            os.lchown(os.path.join(folder, name), USER, USER)


class Work:
    """A folder of the script's own below /tmp: the user's home and the tree, removed at the end."""

    def __init__(self, build, tree=None):
        self.build = os.path.abspath(build)
        self.root = tempfile.mkdtemp(prefix="zarvo-live-")
        os.chmod(self.root, 0o755)
        self.home = os.path.join(self.root, "home")
        self.tree = tree or os.path.join(self.root, "tree")
        os.makedirs(os.path.join(self.home, "config/Zarvo"))
        with open(os.path.join(self.home, "config/Zarvo/settings.json"), "w") as out:
            out.write('{"indexSystem": true}')
        chown_tree(self.home)
        self.env = dict(os.environ, HOME=self.home, XDG_DATA_HOME=os.path.join(self.home, "data"),
                        XDG_CONFIG_HOME=os.path.join(self.home, "config"))
        self.env.pop("DISPLAY", None)
        self.env.pop("TOVRICK_INDEX_ROOT", None)
        self.app = None

    def close(self):
        self.stop()
        shutil.rmtree(self.root, ignore_errors=True)

    def start(self, binary=None):
        """Starts the application on the tree; answers once the tool gets its answers from it."""
        log = open(os.path.join(self.root, "app.log"), "a")
        env = dict(self.env, TOVRICK_INDEX_ROOT=self.tree)
        self.app = subprocess.Popen(as_user([binary or os.path.join(self.build, "Zarvo")]), env=env,
                                    stdout=log, stderr=log)
        started = time.monotonic()
        while time.monotonic() - started < 600:
            tool = self.tool(["--count", "no-such-name-anywhere"])
            # Short of watches, every answer of the running application carries that note.
            note = tool.stderr.strip()
            if tool.stdout.strip() == "0" and (not note or note.startswith("Live updates are limited")):
                return time.monotonic() - started
            time.sleep(0.05)
        raise RuntimeError("the application did not come up")

    def stop(self):
        """SIGTERM, as a session's end sends it; answers the seconds the quit took."""
        if not self.app:
            return 0.0
        started = time.monotonic()
        self.app.send_signal(signal.SIGTERM)
        try:
            self.app.wait(60)
        except subprocess.TimeoutExpired:
            self.app.kill()
            self.app.wait()
        self.app = None
        return time.monotonic() - started

    def cpu_seconds(self):
        """User and system CPU the application has taken."""
        with open(f"/proc/{self.app.pid}/stat") as stat:
            fields = stat.read().rsplit(")", 1)[1].split()
        return (int(fields[11]) + int(fields[12])) / os.sysconf("SC_CLK_TCK")

    def tool(self, arguments):
        return subprocess.run(as_user([os.path.join(self.build, "zarvo")] + arguments), env=self.env,
                              capture_output=True, text=True)

    def listed(self):
        """Every entry the running application lists, path -> size (None for a folder); None while
        the answer does not come from the running application whole."""
        tool = self.tool(["-l", "-n", "0", "--json", "*"])
        if tool.stderr.strip():
            return None
        entries = {}
        for line in tool.stdout.splitlines():
            entry = json.loads(line)
            entries[entry["path"]] = None if entry["isFolder"] else entry.get("size")
        return entries

    def on_disk(self):
        entries = {}
        for folder, dirs, files in os.walk(self.tree):
            for name in dirs + files:
                path = os.path.join(folder, name)
                status = os.lstat(path)
                is_dir = os.path.isdir(path) and not os.path.islink(path)
                entries["/" + os.path.relpath(path, self.tree)] = None if is_dir else status.st_size
        return entries

    def difference(self):
        """(missing, extra, wrong size) of the application's index against the disk."""
        listed = self.listed()
        if listed is None:
            return None
        disk = self.on_disk()
        missing = sum(1 for path in disk if path not in listed)
        extra = sum(1 for path in listed if path not in disk)
        wrong = sum(1 for path, size in disk.items() if path in listed and listed[path] != size)
        return missing, extra, wrong

    def time_to_agree(self, limit):
        """Seconds until the index agrees with the disk, and the difference left at the end."""
        started = time.monotonic()
        left = None
        while time.monotonic() - started < limit:
            left = self.difference()
            if left == (0, 0, 0):
                return time.monotonic() - started, left
            time.sleep(0.5)
        return None, left

    def time_to_find(self, paths, limit):
        started = time.monotonic()
        while time.monotonic() - started < limit:
            listed = self.listed() or {}
            if all(path in listed for path in paths):
                return time.monotonic() - started
            time.sleep(0.5)
        return None


def seconds(value, limit):
    return f"{value:.1f} s" if value is not None else f"not within {limit} s"


def describe(left):
    if left is None:
        return "no whole answer"
    return f"{left[0]} missing, {left[1]} extra, {left[2]} wrong size"
