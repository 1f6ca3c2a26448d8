#!/usr/bin/python3
"""Presses a day button of the calendar through the accessibility bus, the
way a screen reader or a switch device would, and waits for the day window.
Prints the day window's title. Usage: press_day.py PID DAY"""
import sys
import time

import gi

gi.require_version("Atspi", "2.0")
from gi.repository import Atspi  # noqa: E402


def find_app(pid):
    desktop = Atspi.get_desktop(0)
    for i in range(desktop.get_child_count()):
        app = desktop.get_child_at_index(i)
        if app is not None and app.get_process_id() == pid:
            return app
    return None


def walk(node, depth=0):
    if node is None or depth > 30:
        return
    yield node
    for i in range(node.get_child_count()):
        yield from walk(node.get_child_at_index(i), depth + 1)


def main():
    pid, day = int(sys.argv[1]), sys.argv[2]
    deadline = time.monotonic() + 20
    button = None
    while button is None and time.monotonic() < deadline:
        app = find_app(pid)
        if app is not None:
            for node in walk(app):
                if node.get_role() == Atspi.Role.PUSH_BUTTON and node.get_name() == day:
                    button = node
                    break
        if button is None:
            time.sleep(0.2)
    if button is None:
        sys.exit(f"no button named {day!r} in the program's accessible tree")
    action = button.get_action_iface()
    names = [action.get_action_name(i) for i in range(action.get_n_actions())]
    press = names.index("Press") if "Press" in names else 0
    action.do_action(press)
    while time.monotonic() < deadline:
        app = find_app(pid)
        for i in range(app.get_child_count() if app else 0):
            window = app.get_child_at_index(i)
            if window is not None and window.get_name().startswith("Agenda "):
                print(window.get_name())
                return
        time.sleep(0.2)
    sys.exit("no day window within 20 s")


main()
