"""What the command-line tests share: the program under test, run with no
display in a fixed time zone, and a record of the checks that failed."""

import os
import subprocess
import sys

TARVELIN = os.path.abspath(sys.argv[1])
ENV = {k: v for k, v in os.environ.items() if k not in ("DISPLAY", "WAYLAND_DISPLAY", "QT_QPA_PLATFORM")}
ENV.update(TZ="America/Sao_Paulo", LC_ALL="C.UTF-8")
failures = []


def check(what, condition, detail=""):
    if condition:
        print(f"ok - {what}")
    else:
        print(f"FAIL: {what} {detail}")
        failures.append(what)


def run(folder, *args, stdin=None, tz=None):
    env = dict(ENV, TZ=tz) if tz else ENV
    return subprocess.run([TARVELIN, *args], cwd=folder, env=env, input=stdin,
                          capture_output=True, timeout=60)
