"""What the tests with real sync tools share: a headless calendar driven on
its standard input (tarvelin_sync_peer), and what a person sees of a book."""

import json
import os
import subprocess
import time


class Peer:
    """One computer's calendar, driven by commands on its standard input."""

    def __init__(self, binary, folder, data_home):
        self.binary = binary
        self.folder = folder
        self.data_home = data_home
        self.notices = []
        self.start()

    def start(self):
        env = dict(os.environ, XDG_DATA_HOME=self.data_home, LC_ALL="C.UTF-8")
        self.proc = subprocess.Popen(
            [self.binary], cwd=self.folder, env=env, stdin=subprocess.PIPE,
            stdout=subprocess.PIPE, text=True, bufsize=1)
        self.answer(timeout=30, expect="ready")

    def answer(self, timeout=30, expect=None):
        deadline = time.monotonic() + timeout
        while time.monotonic() < deadline:
            line = self.proc.stdout.readline()
            if not line:
                raise RuntimeError("peer in %s ended" % self.folder)
            line = line.rstrip("\n")
            if line.startswith("notice "):
                self.notices.append(line[7:])
                continue
            if expect is not None and line != expect:
                raise RuntimeError("peer said %r, expected %r" % (line, expect))
            return line
        raise RuntimeError("peer in %s did not answer" % self.folder)

    def run(self, command):
        self.proc.stdin.write(command + "\n")
        self.proc.stdin.flush()
        return self.answer()

    def do(self, command):
        said = self.run(command)
        if said != "ok":
            raise RuntimeError("%s: %r answered %r" % (self.folder, command, said))

    def book(self):
        return json.loads(self.run("dump"))

    def close(self):
        if self.proc.poll() is None:
            self.do("close")
            self.proc.wait(timeout=30)

    def kill(self):
        if self.proc.poll() is None:
            self.proc.kill()
            self.proc.wait(timeout=30)


def file_book(folder):
    with open(os.path.join(folder, "tarvelin.json"), encoding="utf-8") as f:
        return json.load(f)["appointments"]


def summary(book):
    """Day -> sorted (text, done) pairs: what a person sees."""
    out = {}
    for day, entries in book.items():
        if entries:
            out[day] = sorted((e["desc"], bool(e.get("concluido", False))) for e in entries)
    return out
