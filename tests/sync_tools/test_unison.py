#!/usr/bin/env python3
"""Two computers over one folder kept by a real file-sync tool (unison).

Each computer is a folder of its own (A, B) with its own local state
(XDG_DATA_HOME), and a headless calendar (tarvelin_sync_peer) that handles the
data file exactly as the calendar does. unison carries the folders between
them, in batch mode, with the policies people use for continuous sync. Every
case makes changes on both computers between two runs of the tool, lets the
tool and the calendars settle, and then checks both files and both calendars'
books against what a person did: nothing lost, nothing doubled, nothing
deleted that comes back, no done mark lost.

Usage: test_unison.py PEER_BINARY
Environment: TARVELIN_SYNC_REPEATS (default 1): how many times each case runs
under each policy; TARVELIN_SYNC_CASES: a comma-separated subset of cases.
"""

import json
import os
import random
import re
import shutil
import subprocess
import sys
import tempfile
import threading
import time

from peer import Peer, file_book, summary

PEER = sys.argv[1]
UNISON = shutil.which("unison")
REPEATS = int(os.environ.get("TARVELIN_SYNC_REPEATS", "1"))
ONLY = [c for c in os.environ.get("TARVELIN_SYNC_CASES", "").split(",") if c]

# Days of the table, fixed.
D1, D2, D3 = "2027-1-11", "2027-1-12", "2027-1-13"

failures = []


class World:
    """Two computers and the tool between them."""

    def __init__(self, root, policy):
        self.root = root
        self.a = os.path.join(root, "A")
        self.b = os.path.join(root, "B")
        for path in (self.a, self.b, os.path.join(root, "unison")):
            os.makedirs(path)
        self.policy = policy
        self.peer_a = Peer(PEER, self.a, os.path.join(root, "home-a"))
        self.peer_b = Peer(PEER, self.b, os.path.join(root, "home-b"))
        self._stop = threading.Event()
        self._thread = None
        self._lock = threading.Lock()

    def unison(self):
        prefer = {"newer+copies": ["-prefer", "newer", "-copyonconflict"],
                  "newer": ["-prefer", "newer"],
                  "A": ["-prefer", self.a]}[self.policy]
        # The calendar's own temporary files are not the user's data.
        args = [UNISON, self.a, self.b, "-batch", "-auto", "-times", "-silent",
                "-confirmbigdel=false", "-ignore", r"Regex .*tarvelin\.json\.[A-Za-z0-9]{6}"]
        with self._lock:
            done = subprocess.run(args + prefer, env=dict(os.environ, UNISON=os.path.join(
                self.root, "unison")), stdout=subprocess.DEVNULL, stderr=subprocess.PIPE,
                text=True, timeout=60)
        # 1: something skipped; 2: a file changed during the run (a calendar
        # saving): both are retried by the next run, as a continuous sync does.
        if done.returncode not in (0, 1, 2):
            raise RuntimeError("unison failed (%d): %s" % (done.returncode, done.stderr))

    def run_tool_every(self, low, high):
        def loop():
            while not self._stop.is_set():
                self.unison()
                self._stop.wait(random.uniform(low, high))
        self._stop.clear()
        self._thread = threading.Thread(target=loop, daemon=True)
        self._thread.start()

    def stop_tool(self):
        if self._thread:
            self._stop.set()
            self._thread.join(timeout=90)
            self._thread = None

    def listing(self, folder):
        out = {}
        for name in sorted(os.listdir(folder)):
            if name.startswith(".unison."):
                continue  # the tool's own, from a transfer it gave up on
            path = os.path.join(folder, name)
            if os.path.isfile(path):
                with open(path, "rb") as f:
                    out[name] = f.read()
        return out

    def settle(self, rounds=60):
        """Runs the tool until both folders agree and stay so."""
        self.stop_tool()
        quiet = 0
        for _ in range(rounds):
            before = (self.listing(self.a), self.listing(self.b))
            self.unison()
            # The calendars take a change in once it has been quiet 300 ms.
            time.sleep(0.8)
            after = (self.listing(self.a), self.listing(self.b))
            quiet = quiet + 1 if before == after and after[0] == after[1] else 0
            if quiet >= 2:
                return
        raise RuntimeError("the folders did not settle")

    def end(self):
        self.stop_tool()
        for peer in (self.peer_a, self.peer_b):
            peer.kill()


def check(world, expected, case):
    want = {day: sorted(pairs) for day, pairs in expected.items() if pairs}
    seen = {
        "file A": summary(file_book(world.a)),
        "file B": summary(file_book(world.b)),
        "calendar A": summary(world.peer_a.book()),
        "calendar B": summary(world.peer_b.book()),
    }
    for where, got in seen.items():
        if got != want:
            failures.append("%s: %s differs:\n  expected %s\n  got      %s"
                            % (case, where, want, got))
    # The tools' conflict copies are taken in and moved aside.
    for folder in (world.a, world.b):
        left = [n for n in os.listdir(folder) if re.search(r"conflict|sync-conflict", n)]
        if left:
            failures.append("%s: conflict copies left in %s: %s" % (case, folder, left))
    return seen


# Each case: what the two people do, and what both must see in the end.

def different_days(w):
    w.peer_a.do("add %s 09 00 A um" % D1)
    w.peer_b.do("add %s 10 00 B um" % D2)
    return {D1: [("A um", False)], D2: [("B um", False)]}


def same_day(w):
    w.peer_a.do("add %s 09 00 A um" % D1)
    w.peer_b.do("add %s 09 00 B um" % D1)
    return {D1: [("A um", False), ("B um", False)]}


def shared_start(w, names):
    for name in names:
        w.peer_a.do("add %s 08 00 %s" % (D1, name))
    w.settle()


def mark_against_delete(w):
    shared_start(w, ["X", "Y"])
    w.peer_a.do("mark %s X" % D1)
    w.peer_b.do("delete %s Y" % D1)
    return {D1: [("X", True)]}


def burst(w):
    w.run_tool_every(0.8, 1.2)
    want = {D1: [], D2: []}
    for i in range(20):
        w.peer_a.do("add %s 09 00 A %02d" % (D1, i))
        w.peer_b.do("add %s 09 00 B %02d" % (D2 if i % 2 else D1, i))
        want[D1].append(("A %02d" % i, False))
        want[D2 if i % 2 else D1].append(("B %02d" % i, False))
        time.sleep(random.uniform(0.2, 0.5))
    return want


def close_in_gap(w):
    shared_start(w, ["X"])
    w.peer_a.do("add %s 09 00 A um" % D1)
    w.peer_b.close()
    w.settle()
    w.peer_b.start()
    return {D1: [("X", False), ("A um", False)]}


def offline(w):
    shared_start(w, ["S1", "S2", "S3", "S4", "S5"])
    for i in range(5):
        w.peer_a.do("add %s 1%d 00 A %d" % (D2, i, i))
        w.peer_b.do("add %s 1%d 00 B %d" % (D3 if i % 2 else D2, i, i))
    w.peer_a.do("mark %s S1" % D1)
    w.peer_a.do("delete %s S2" % D1)
    w.peer_a.do("alert %s S5" % D1)
    w.peer_b.do("mark %s S3" % D1)
    w.peer_b.do("delete %s S4" % D1)
    w.peer_b.do("mark %s S1" % D1)  # the same change on both
    w.peer_b.do("alert %s S5" % D1)
    w.peer_b.do("mark %s S5" % D1)
    want = {D1: [("S1", True), ("S3", True), ("S5", True)], D2: [], D3: []}
    for i in range(5):
        want[D2].append(("A %d" % i, False))
        want[D3 if i % 2 else D2].append(("B %d" % i, False))
    return want


CASES = [different_days, same_day, mark_against_delete, burst, close_in_gap, offline]
POLICIES = ["newer+copies", "newer", "A"]


def main():
    if UNISON is None:
        print("unison is not installed (Debian package unison)")
        return 1
    runs = 0
    started = time.monotonic()
    for case in CASES:
        if ONLY and case.__name__ not in ONLY:
            continue
        for policy in POLICIES:
            for repeat in range(REPEATS):
                name = "%s, %s, run %d" % (case.__name__, policy, repeat + 1)
                root = tempfile.mkdtemp(prefix="tarvelin-unison-")
                world = World(root, policy)
                before = len(failures)
                try:
                    expected = case(world)
                    world.settle()
                    check(world, expected, name)
                except Exception as error:  # a peer or the tool failed
                    failures.append("%s: %s" % (name, error))
                finally:
                    world.end()
                runs += 1
                print("%s %s" % ("ok  " if len(failures) == before else "FAIL", name),
                      flush=True)
                if len(failures) == before:
                    shutil.rmtree(root, ignore_errors=True)
                else:
                    print("    kept in " + root)
    for failure in failures:
        print(failure)
    print("%d runs in %.0f s" % (runs, time.monotonic() - started))
    print("%d passed, %d failed" % (runs - len({f.split(':')[0] for f in failures}),
                                    len({f.split(':')[0] for f in failures})))
    return 1 if failures else 0


if __name__ == "__main__":
    sys.exit(main())
