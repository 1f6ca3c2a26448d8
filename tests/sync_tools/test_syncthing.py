#!/usr/bin/env python3
"""Two computers over one folder kept by two real Syncthing instances.

Each computer is a folder of its own (A, B) with its own local state
(XDG_DATA_HOME), a headless calendar (tarvelin_sync_peer) that handles the
data file exactly as the calendar does, and a Syncthing of its own; the two
Syncthings share the folder with each other. Most cases pause both Syncthings,
make changes on both computers, and only then let the tool carry them, so the
tool meets truly concurrent changes and leaves its conflict copies
(tarvelin.sync-conflict-*.json). Then both files and both calendars' books
must show what the people did: nothing lost, nothing doubled, nothing deleted
that comes back, no done mark lost, no conflict copy left beside the file.

Syncthing is kept off every network but loopback: the script runs itself in a
network namespace of its own (unshare -n) and turns off discovery, relays, NAT
traversal, usage and crash reports and upgrades in the configuration before
the first start.

Usage: test_syncthing.py PEER_BINARY
Environment: TARVELIN_SYNC_REPEATS (default 1): how many times each case runs;
TARVELIN_SYNC_CASES: a comma-separated subset of cases; TARVELIN_SYNC_KEEP=1
keeps every run's folders and Syncthing logs, not only a failed run's.
Exit code 77 (skip) when Syncthing or a network namespace is not available.
"""

import ctypes
import json
import os
import random
import re
import shutil
import signal
import socket
import subprocess
import sys
import tempfile
import time
import urllib.request
import xml.etree.ElementTree as ET

from peer import Peer, file_book, summary

PEER = os.path.abspath(sys.argv[1]) if len(sys.argv) > 1 else None
SYNCTHING = shutil.which("syncthing")
REPEATS = int(os.environ.get("TARVELIN_SYNC_REPEATS", "1"))
ONLY = [c for c in os.environ.get("TARVELIN_SYNC_CASES", "").split(",") if c]
KEEP = os.environ.get("TARVELIN_SYNC_KEEP") == "1"

SKIP = 77
INSIDE = "TARVELIN_SYNCTHING_NETNS"
# The whole run, the Syncthings and every wait are bounded by these.
WHOLE_RUN_S = 250 * REPEATS
TOOL_LIFE_S = 150
SETTLE_S = 60

FOLDER_ID = "tarvelin"
DATA = "tarvelin.json"
CONFLICT = re.compile(r"sync-conflict")

# Days of the table, fixed.
D1, D2 = "2027-1-11", "2027-1-12"

failures = []

# Loopback only: no proxy from the environment is ever used.
_http = urllib.request.build_opener(urllib.request.ProxyHandler({}))
_PROXY_VARS = ("http_proxy", "https_proxy", "all_proxy", "no_proxy", "ftp_proxy")

_libc = ctypes.CDLL(None, use_errno=True)
PR_SET_PDEATHSIG = 1


def _term_with_parent():
    _libc.prctl(PR_SET_PDEATHSIG, signal.SIGTERM, 0, 0, 0)


def clean_env(**extra):
    env = {k: v for k, v in os.environ.items() if k.lower() not in _PROXY_VARS}
    env.update(extra)
    return env


class Syncthing:
    """One computer's Syncthing, with its own home, ports and API key."""

    def __init__(self, root, name, folder, gui_port, sync_port):
        self.home = os.path.join(root, "st-" + name)
        self.folder = folder
        self.gui_port = gui_port
        self.sync_port = sync_port
        self.key = "tarvelin-test-key-" + name
        self.proc = None
        self.log = os.path.join(root, "st-%s.log" % name)
        subprocess.run([SYNCTHING, "generate", "--home=" + self.home,
                        "--no-default-folder", "--skip-port-probing"],
                       env=clean_env(), stdout=subprocess.DEVNULL,
                       stderr=subprocess.DEVNULL, check=True, timeout=30)
        self.device_id = subprocess.run(
            [SYNCTHING, "--home=" + self.home, "--device-id"], env=clean_env(),
            stdout=subprocess.PIPE, stderr=subprocess.DEVNULL, text=True, check=True,
            timeout=30).stdout.strip()
        if not re.fullmatch(r"[A-Z2-7]{7}(-[A-Z2-7]{7}){7}", self.device_id):
            raise RuntimeError("no device id from syncthing: %r" % self.device_id)

    def configure(self, other, dials):
        """Written before the first start: nothing may go beyond loopback."""
        path = os.path.join(self.home, "config.xml")
        tree = ET.parse(path)
        root = tree.getroot()
        root.find("gui").set("tls", "false")
        root.find("gui/address").text = "127.0.0.1:%d" % self.gui_port
        root.find("gui/apikey").text = self.key
        options = root.find("options")
        for old in options.findall("listenAddress"):
            options.remove(old)
        listen = ET.SubElement(options, "listenAddress")
        listen.text = "tcp://127.0.0.1:%d" % self.sync_port
        for name, value in {
                "globalAnnounceEnabled": "false", "localAnnounceEnabled": "false",
                "relaysEnabled": "false", "natEnabled": "false",
                "urAccepted": "-1", "urURL": "", "autoUpgradeIntervalH": "0",
                "releasesURL": "", "crashReportingEnabled": "false",
                "crashReportingURL": "", "startBrowser": "false",
                "announceLANAddresses": "false", "stunKeepaliveStartS": "0",
                "restartOnWakeup": "false", "reconnectionIntervalS": "1",
                "setLowPriority": "false"}.items():
            element = options.find(name)
            if element is None:
                element = ET.SubElement(options, name)
            element.text = value
        for old in options.findall("globalAnnounceServer") + options.findall("stunServer"):
            options.remove(old)

        device = ET.Element("device", id=other.device_id, name="other",
                            compression="metadata", introducer="false",
                            skipIntroductionRemovals="false", introducedBy="")
        # One side dials, the other waits: two 1.19 instances that dial each
        # other at the same instant (both resumed at once) can stall 20 s in
        # the hello exchange; with no discovery, "dynamic" means never dial.
        ET.SubElement(device, "address").text = (
            "tcp://127.0.0.1:%d" % other.sync_port if dials else "dynamic")
        ET.SubElement(device, "paused").text = "false"
        ET.SubElement(device, "autoAcceptFolders").text = "false"
        root.insert(0, device)

        folder = ET.Element("folder", id=FOLDER_ID, label=FOLDER_ID, path=self.folder,
                            type="sendreceive", rescanIntervalS="10",
                            fsWatcherEnabled="true", fsWatcherDelayS="1",
                            ignorePerms="false", autoNormalize="true")
        ET.SubElement(folder, "filesystemType").text = "basic"
        for dev in (self.device_id, other.device_id):
            ET.SubElement(folder, "device", id=dev, introducedBy="")
        ET.SubElement(folder, "markerName").text = ".stfolder"
        ET.SubElement(folder, "maxConflicts").text = "10"
        # A pull that meets a file just saved by the calendar ("modified but
        # not rescanned") makes Syncthing pause the folder, 60 s by default;
        # a short pause keeps each case short without changing what happens.
        ET.SubElement(folder, "pullerPauseS").text = "2"
        root.insert(0, folder)
        tree.write(path)
        os.makedirs(os.path.join(self.folder, ".stfolder"), exist_ok=True)

    def start(self):
        # timeout bounds its life; its own process group lets the end take
        # Syncthing's monitor and child; and it is told to stop (and stops
        # the group) when this script ends in any way, even by SIGKILL.
        with open(self.log, "wb") as log:
            self.proc = subprocess.Popen(
                ["timeout", "-k", "5", str(TOOL_LIFE_S), SYNCTHING, "serve",
                 "--home=" + self.home, "--no-browser", "--no-restart", "--no-upgrade"],
                env=clean_env(STNOUPGRADE="1", STNODEFAULTFOLDER="1",
                              HOME=os.path.dirname(self.home)),
                stdin=subprocess.DEVNULL, stdout=log, stderr=subprocess.STDOUT,
                start_new_session=True, preexec_fn=_term_with_parent)

    def api(self, method, path, timeout=5):
        request = urllib.request.Request(
            "http://127.0.0.1:%d%s" % (self.gui_port, path), method=method,
            headers={"X-API-Key": self.key})
        with _http.open(request, timeout=timeout) as reply:
            body = reply.read()
        return json.loads(body) if body.strip() else None

    def connected_to(self, other):
        conns = self.api("GET", "/rest/system/connections")["connections"]
        return conns.get(other.device_id, {}).get("connected", False)

    def settled(self):
        status = self.api("GET", "/rest/db/status?folder=" + FOLDER_ID)
        return status.get("state") == "idle" and status.get("needTotalItems", 1) == 0

    def stop(self):
        if self.proc is None:
            return
        if self.proc.poll() is None:
            for sig, wait in ((signal.SIGTERM, 5), (signal.SIGKILL, 5)):
                try:
                    os.killpg(self.proc.pid, sig)
                except ProcessLookupError:
                    break
                try:
                    self.proc.wait(timeout=wait)
                    break
                except subprocess.TimeoutExpired:
                    continue
        # The group may outlive its leader (Syncthing's monitor forks).
        try:
            os.killpg(self.proc.pid, signal.SIGKILL)
        except ProcessLookupError:
            pass
        self.proc = None


def wait_for(what, test, timeout):
    deadline = time.monotonic() + timeout
    while time.monotonic() < deadline:
        try:
            if test():
                return
        except (OSError, ValueError, KeyError):
            pass  # the REST interface not up yet
        time.sleep(0.3)
    raise RuntimeError("%s: not within %d s" % (what, timeout))


class World:
    """Two computers, each with its calendar and its Syncthing."""

    def __init__(self, root, ports):
        self.root = root
        self.a = os.path.join(root, "A")
        self.b = os.path.join(root, "B")
        for path in (self.a, self.b):
            os.makedirs(path)
        self.st_a = Syncthing(root, "a", self.a, ports, ports + 2)
        self.st_b = Syncthing(root, "b", self.b, ports + 1, ports + 3)
        self.peer_a = self.peer_b = None
        self.unsettled = None

    def begin(self):
        self.st_a.configure(self.st_b, dials=True)
        self.st_b.configure(self.st_a, dials=False)
        # The waiting side first, so that A's first dial finds it listening
        # (a refused dial makes Syncthing wait longer before the next).
        self.st_b.start()
        wait_for("B's Syncthing up", lambda: self.st_b.api("GET", "/rest/system/ping"), 30)
        self.st_a.start()
        wait_for("the Syncthings connected", lambda: self.st_a.connected_to(self.st_b)
                 and self.st_b.connected_to(self.st_a), 40)
        wait_for("the empty folder in sync",
                 lambda: self.st_a.settled() and self.st_b.settled(), 40)
        self.peer_a = Peer(PEER, self.a, os.path.join(self.root, "home-a"))
        self.peer_b = Peer(PEER, self.b, os.path.join(self.root, "home-b"))

    def pause(self):
        for st in (self.st_a, self.st_b):
            st.api("POST", "/rest/system/pause")
        wait_for("the Syncthings apart", lambda: not self.st_a.connected_to(self.st_b)
                 and not self.st_b.connected_to(self.st_a), 20)

    def resume(self):
        # Both sides' own scans take the changes in first (the watcher waits
        # 1 s), so the tool meets two versions made apart.
        time.sleep(3)
        # The waiting side first: A dials at once on its resume.
        for st in (self.st_b, self.st_a):
            st.api("POST", "/rest/system/resume")

    def listing(self, folder):
        out = {}
        for name in sorted(os.listdir(folder)):
            if name.startswith(".syncthing.") and name.endswith(".tmp"):
                continue  # a pull Syncthing gave up on; it keeps these a day
            path = os.path.join(folder, name)
            if os.path.isfile(path):
                with open(path, "rb") as f:
                    out[name] = f.read()
        return out

    def settle(self, timeout=SETTLE_S):
        """Waits until both folders and both calendars agree and stay so;
        answers how long after the call the agreement began, or None (and
        the reason in self.unsettled)."""
        started = time.monotonic()
        deadline = started + timeout
        quiet, last, since = 0, None, started
        self.unsettled = "nothing looked at"
        while time.monotonic() < deadline:
            time.sleep(0.5)
            looked = time.monotonic()
            try:
                if not self.st_a.connected_to(self.st_b):
                    self.unsettled = "the Syncthings not connected"
                elif not (self.st_a.settled() and self.st_b.settled()):
                    self.unsettled = "a Syncthing busy or with items it could not sync"
                else:
                    self.unsettled = None
            except (OSError, ValueError, KeyError) as error:
                self.unsettled = "Syncthing's REST: %s" % error
            if self.unsettled:
                quiet, last = 0, None
                continue
            files = (self.listing(self.a), self.listing(self.b))
            books = (self.peer_a.book(), self.peer_b.book())
            now = (files, books)
            if files[0] != files[1] or DATA not in files[0]:
                self.unsettled = "the folders differ: %s / %s" % (sorted(files[0]),
                                                                  sorted(files[1]))
            elif any(CONFLICT.search(n) for n in files[0]):
                self.unsettled = "conflict copies still beside the file"
            elif books[0] != books[1]:
                self.unsettled = "the calendars' books differ"
            if self.unsettled:
                quiet, last = 0, None
                continue
            if now == last:
                quiet += 1
            else:
                quiet, last, since = 0, now, looked
            if quiet >= 3:
                return since - started
        self.unsettled = self.unsettled or "still changing"
        return None

    def end(self):
        for peer in (self.peer_a, self.peer_b):
            if peer is not None:
                peer.kill()
        for st in (self.st_a, self.st_b):
            st.stop()


def check(world, expected, case):
    want = {day: sorted(pairs) for day, pairs in expected.items() if pairs}
    seen = {}
    for where, read in (("file A", lambda: summary(file_book(world.a))),
                        ("file B", lambda: summary(file_book(world.b))),
                        ("calendar A", lambda: summary(world.peer_a.book())),
                        ("calendar B", lambda: summary(world.peer_b.book()))):
        try:
            seen[where] = read()
        except (OSError, ValueError, KeyError, RuntimeError) as error:
            failures.append("%s: %s unreadable: %s" % (case, where, error))
            continue
        if seen[where] != want:
            failures.append("%s: %s differs:\n  expected %s\n  got      %s"
                            % (case, where, want, seen[where]))
    # The tool's conflict copies are taken in and moved aside.
    for folder in (world.a, world.b):
        left = [n for n in os.listdir(folder) if CONFLICT.search(n)]
        if left:
            failures.append("%s: conflict copies left in %s: %s" % (case, folder, left))
    return seen


def report(world):
    """What the tool and the calendars did on the way, for the reader."""
    for label, folder, peer in (("A", world.a, world.peer_a), ("B", world.b, world.peer_b)):
        names = sorted(n for n in os.listdir(folder) if n != ".stfolder")
        print("    %s folder: %s" % (label, names))
        aside = os.path.join(folder, "tarvelin-copias-tratadas")
        if os.path.isdir(aside):
            print("    %s set aside: %s" % (label, sorted(os.listdir(aside))))
        for notice in peer.notices:
            print("    %s notice: %s" % (label, notice[:160]))


# Each case: what the two people do, and what both must see in the end.

def different_days(w):
    w.pause()
    w.peer_a.do("add %s 09 00 A um" % D1)
    w.peer_b.do("add %s 10 00 B um" % D2)
    w.resume()
    return {D1: [("A um", False)], D2: [("B um", False)]}


def same_day(w):
    w.pause()
    w.peer_a.do("add %s 09 00 A um" % D1)
    w.peer_b.do("add %s 09 00 B um" % D1)
    w.resume()
    return {D1: [("A um", False), ("B um", False)]}


def mark_against_delete(w):
    for name in ("X", "Y"):
        w.peer_a.do("add %s 08 00 %s" % (D1, name))
    if w.settle() is None:
        raise RuntimeError("the shared start did not settle: %s" % w.unsettled)
    w.pause()
    w.peer_a.do("mark %s X" % D1)
    w.peer_b.do("delete %s Y" % D1)
    w.resume()
    return {D1: [("X", True)]}


def burst(w):
    # With the tool running: it carries some saves while others are made.
    want = {D1: [], D2: []}
    for i in range(10):
        w.peer_a.do("add %s 09 00 A %02d" % (D1, i))
        w.peer_b.do("add %s 09 00 B %02d" % (D2 if i % 2 else D1, i))
        want[D1].append(("A %02d" % i, False))
        want[D2 if i % 2 else D1].append(("B %02d" % i, False))
        time.sleep(random.uniform(0.2, 0.5))
    return want


CASES = [different_days, same_day, mark_against_delete, burst]


def inside():
    # A term from the outer timeout still runs the finally blocks below.
    signal.signal(signal.SIGTERM, lambda *_: sys.exit(3))
    subprocess.run(["ip", "link", "set", "lo", "up"], check=True, timeout=10)
    links = sorted(name for _, name in socket.if_nameindex())
    if links != ["lo"]:
        print("not in a network namespace of its own (links: %s)" % links)
        return 1
    runs = 0
    started = time.monotonic()
    for case in CASES:
        if ONLY and case.__name__ not in ONLY:
            continue
        for repeat in range(REPEATS):
            name = "%s, run %d" % (case.__name__, repeat + 1)
            root = tempfile.mkdtemp(prefix="tarvelin-syncthing-")
            before = len(failures)
            world = None
            took = time.monotonic()
            settled = None
            try:
                world = World(root, 8400 + 10 * runs)
                world.begin()
                expected = case(world)
                settled = world.settle()
                if settled is None:
                    failures.append("%s: the folders did not settle within %d s (%s)"
                                    % (name, SETTLE_S, world.unsettled))
                # Even unsettled: what each side shows tells slow from wrong.
                check(world, expected, name)
            except Exception as error:  # a peer or the tool failed
                failures.append("%s: %s" % (name, error))
            except SystemExit:
                print("STOPPED %s; kept in %s" % (name, root), flush=True)
                raise
            finally:
                if world is not None:
                    world.end()
            runs += 1
            ok = len(failures) == before
            print("%s %s (%.0f s, %s)"
                  % ("ok  " if ok else "FAIL", name, time.monotonic() - took,
                     "never agreed" if settled is None
                     else "agreed %.1f s after the last change" % settled), flush=True)
            if world is not None and world.peer_a is not None:
                report(world)
            if ok and not KEEP:
                shutil.rmtree(root, ignore_errors=True)
            else:
                print("    kept in " + root)
    for failure in failures:
        print(failure)
    failed = len({f.split(":")[0] for f in failures})
    print("%d runs in %.0f s" % (runs, time.monotonic() - started))
    print("%d passed, %d failed" % (runs - failed, failed))
    return 1 if failures else 0


def main():
    if os.environ.get(INSIDE) == "1":
        return inside()
    if PEER is None:
        print("usage: test_syncthing.py PEER_BINARY")
        return 2
    if SYNCTHING is None:
        print("SKIP: syncthing is not installed (Debian package syncthing)")
        return SKIP
    # Root may make a network namespace; others need a user namespace too.
    for unshare in (["unshare", "-n"], ["unshare", "-r", "-n"]):
        try:
            probe = subprocess.run(unshare + ["true"], stdout=subprocess.DEVNULL,
                                   stderr=subprocess.DEVNULL, timeout=10)
        except (OSError, subprocess.TimeoutExpired):
            continue
        if probe.returncode == 0:
            break
    else:
        print("SKIP: no network namespace may be made here (unshare -n not permitted); "
              "Syncthing is not run outside one")
        return SKIP
    env = dict(os.environ, **{INSIDE: "1"})
    command = (["timeout", "-k", "30", str(WHOLE_RUN_S)] + unshare
               + [sys.executable, os.path.abspath(__file__), PEER])
    done = subprocess.run(command, env=env)
    # 124: stopped at the time limit; a signal: killed after it, or by someone.
    if done.returncode == 124 or done.returncode < 0 or done.returncode == 137:
        print("the run was stopped (%s after at most %d s)"
              % ("time limit" if done.returncode == 124 else "killed", WHOLE_RUN_S))
        print("0 passed, 1 failed")
        return 1
    return done.returncode


if __name__ == "__main__":
    sys.exit(main())
