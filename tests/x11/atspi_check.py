#!/usr/bin/env python3
"""Reads the running calendar as a screen reader does, over AT-SPI, and checks
the names, roles, states and actions of its controls; presses some of them the
way a screen reader's user does. Prints TAP-like lines; exits 1 on the first
failure. Usage: atspi_check.py PID"""

import sys
import time

import pyatspi


def fail(what):
    print(f"FAIL: {what}", file=sys.stderr)
    sys.exit(1)


def ok(what):
    print(f"ok - {what}")


def find_app(pid, limit=20.0):
    end = time.time() + limit
    while time.time() < end:
        desktop = pyatspi.Registry.getDesktop(0)
        for app in desktop:
            try:
                if app is not None and app.get_process_id() == pid:
                    return app
            except Exception:
                pass
        time.sleep(0.2)
    fail(f"no AT-SPI application of pid {pid} within {limit} s")


def walk(node, depth=0):
    yield node
    if depth > 30:
        return
    for i in range(node.childCount):
        child = node.getChildAtIndex(i)
        if child is not None:
            yield from walk(child, depth + 1)


def find(app, name=None, role=None, limit=10.0):
    """The one accessible of that name (and role), waited for."""
    end = time.time() + limit
    seen = []
    while time.time() < end:
        found = [
            a
            for a in walk(app)
            if (name is None or a.name == name) and (role is None or a.getRoleName() == role)
        ]
        if len(found) == 1:
            return found[0]
        seen = found
        time.sleep(0.2)
    fail(f"expected one accessible named {name!r} with role {role!r}, saw {len(seen)}")


def states(acc):
    return {pyatspi.stateToString(s) for s in acc.getState().getStates()}


def press(acc, action_name="Press"):
    action = acc.queryAction()
    names = [action.getName(i) for i in range(action.nActions)]
    for name in (action_name, action_name.lower()):
        if name in names:
            action.doAction(names.index(name))
            return
    fail(f"{acc.name!r}: no {action_name} action, only {names}")


def expect(what, want, seen):
    if want != seen:
        fail(f"{what}: expected {want!r}, saw {seen!r}")
    ok(f"{what}: {want!r}")


def main():
    app = find_app(int(sys.argv[1]))
    frame = find(app, name="Tarvelin", role="frame")
    ok("the calendar is a frame named Tarvelin")

    for name in ("Fechar", "Minimizar"):
        control = find(frame, name=name)
        expect(f"role of {name}", "push button", control.getRoleName())
        action = control.queryAction()
        names = [action.getName(i) for i in range(action.nActions)]
        if not ({"Press", "press"} & set(names)):
            fail(f"{name}: expected a press action, saw {names}")
        ok(f"{name} has a press action")

    press(find(frame, name="Minimizar"))
    find(frame, name="Restaurar", role="push button")
    ok("pressed, the minimize control is named Restaurar")
    press(find(frame, name="Restaurar"))
    find(frame, name="Minimizar", role="push button")
    ok("pressed again, it is named Minimizar")

    for name in ("Domingo", "Segunda-feira", "Sábado"):
        find(frame, name=name)
    ok("the weekday headers carry the full weekday names")

    today = find(frame, name="10", role="push button")
    # The focused day tells its appointments too, the night shift begun the
    # day before among them.
    expect("description of today",
           "hoje, com compromissos: até 06:00 Plantão (desde 9/3); 08:00 Café", today.description)
    expect("description of the 11th", "com compromissos",
           find(frame, name="11", role="push button").description)
    expect("description of the 12th", "", find(frame, name="12", role="push button").description)

    step = find(frame, name="Próximo mês", role="push button")
    expect("the month the arrow tells", "Março 2026", step.description)
    press(step)
    time.sleep(0.5)
    step = find(frame, name="Próximo mês", role="push button")
    expect("after a step, the arrow tells the new month", "Abril 2026", step.description)
    press(find(frame, name="Mês anterior", role="push button"))
    time.sleep(0.5)

    press(find(frame, name="11", role="push button"))
    dialog = find(app, name="Agenda 11/3/2026", role="dialog")
    if "modal" not in states(dialog):
        fail(f"day window: expected the modal state, saw {sorted(states(dialog))}")
    ok("the day window is a modal dialog")
    expect("role of the hour list", "combo box", find(dialog, name="Hora").getRoleName())
    expect("role of the minute list", "combo box", find(dialog, name="Minuto").getRoleName())

    long_desc = "Reunião com a equipe sobre o orçamento do próximo trimestre"
    status = find(dialog, name="Concluir: 09:00 Dentista")
    if "checked" in states(status):
        fail("status button of a pending appointment: checked")
    ok(f"status button of a pending appointment, role {status.getRoleName()}, not checked")
    find(dialog, name="Excluir: 09:00 Dentista", role="push button")
    ok("the delete button names its appointment")
    find(dialog, name=f"Marcar como não concluído: 14:30 {long_desc}")
    find(dialog, name=f"14:30 {long_desc}")
    ok("the full description reaches the reader")

    expect("role of the status button", "check box", status.getRoleName())
    press(status, "Toggle")
    status = find(dialog, name="Marcar como não concluído: 09:00 Dentista")
    if "checked" not in states(status):
        fail(f"marked done: expected the checked state, saw {sorted(states(status))}")
    ok("pressed, the status button says what it will do and is checked")

    # Big enough to hit, on the screen as the reader reports it.
    extents = status.queryComponent().getExtents(pyatspi.DESKTOP_COORDS)
    if extents.width < 24 or extents.height < 24:
        fail(f"status button: expected at least 24x24, saw {extents.width}x{extents.height}")
    ok(f"the status button is {extents.width}x{extents.height}")
    edit = find(dialog, name="Editar: 09:00 Dentista", role="push button")
    names = [edit.queryAction().getName(i) for i in range(edit.queryAction().nActions)]
    if not ({"Press", "press"} & set(names)):
        fail(f"edit button: expected a press action, saw {names}")
    ok("the edit button names its appointment and can be pressed")

    # The all-day entry: its tag apart, and the row says "Dia todo", not a time.
    # The row's tag, beside the form's check box of that name.
    tags = [a for a in walk(dialog) if a.name == "Dia todo" and a.getRoleName() != "check box"]
    if len(tags) != 1:
        fail(f"expected one all-day tag named 'Dia todo', saw {len(tags)}")
    find(dialog, name="Concluir: Dia todo Feriado")
    find(dialog, name="Dia todo Feriado")
    ok("the all-day row and its tag say Dia todo")
    # The form's own choices, apart from the row's tag.
    find(dialog, name="Dia todo", role="check box")
    find(dialog, name="Repete", role="combo box")
    ok("the form's Dia todo and Repete are named")
    press(find(dialog, name="Excluir: Dia todo Feriado", role="push button"))
    undo = find(dialog, name="Desfazer", role="push button")
    ok("after a delete the reader finds Desfazer")
    press(undo)
    find(dialog, name="Concluir: Dia todo Feriado")
    ok("pressed, Desfazer brings the row back")


main()
