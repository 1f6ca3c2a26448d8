#!/usr/bin/env python3
"""The book of the month-long soak, and what the data file must hold as it goes.

    soak_book.py start              the instant the calendar's clock starts at
    soak_book.py book               the data file the soak starts with
    soak_book.py expected           the data file once every due entry is alerted
    soak_book.py due                the due entries in the order they fall due
    soak_book.py check FILE N       FILE holds exactly the first N due entries
                                    alerted; prints the date of the N-th
    soak_book.py index-of DATE HH:MM  the position (from 1) of that due entry
    soak_book.py serve              answers, one line each, "check FILE N"
                                    ("ok DATE" or "fail WHY") and "mark SHOT.ppm
                                    X Y W H DATE" ("ok" or "fail WHY") read from
                                    stdin: one process for the whole soak, as
                                    starting Python takes long on a busy machine

Everything here is worked out from the soak's own plan with Python's json and
datetime modules, never from the calendar's output. The file is written the
way the calendar writes it: 4-space indentation, members in their order,
UTF-8, no final line break.
"""
import datetime
import json
import os
import sys

sys.path.insert(0, os.path.join(os.path.dirname(os.path.abspath(__file__)), "..", "x11"))
import day_mark  # noqa: E402

# The clock starts the evening before the first of the 30 days, so that a slow
# start-up on a busy machine cannot make the calendar miss the first entry.
START = datetime.datetime(2026, 12, 19, 8, 0, 0)
FIRST_DAY = datetime.date(2026, 12, 20)
DAYS = 30
# An entry of a day before the start: only today's late entries are announced,
# so this one never is.
BEFORE_START = ("2026-12-18", {"hora": "07", "min": "30", "desc": "Antes do início"})
POSITION = {"x": 100, "y": 50}

# (hour, minute, description, done, alerted) of every day's entries, at
# start. The 00:10 entry can only be reached after midnight, by the first check
# of a new day; the done entry and the one already alerted are never alerted.
# The due times are about twelve hours apart, so that an alert box left open
# for a while on a slow machine cannot hide the next one.
DAY_PLAN = [
    ("00", "10", "remédio da madrugada", False, False),
    ("08", "00", "caminhada (feita)", True, False),
    ("12", "30", "almoço com a equipe", False, False),
    ("18", "00", "jantar (já avisado)", False, True),
]


def days():
    return [FIRST_DAY + datetime.timedelta(days=i) for i in range(DAYS)]


def key(day):
    return f"{day.year}-{day.month}-{day.day}"


def book(alerted=frozenset()):
    past = dict(BEFORE_START[1], concluido=False, avisado=False)
    appointments = {BEFORE_START[0]: [past]}
    for n, day in enumerate(days(), start=1):
        entries = []
        for i, (h, m, desc, done, was_alerted) in enumerate(DAY_PLAN):
            entries.append({
                "hora": h,
                "min": m,
                "desc": f"Dia {n}: {desc}",
                "concluido": done,
                "avisado": was_alerted or (key(day), i) in alerted,
            })
        appointments[key(day)] = entries
    return {"appointments": appointments, "config": dict(POSITION)}


def due():
    """(day, index) of every entry that must be alerted, in time order: not
    done, and not already past when the calendar starts (no catching up)."""
    found = []
    for day in days():
        for i, (h, m, _, done, was_alerted) in enumerate(DAY_PLAN):
            when = datetime.datetime.combine(day, datetime.time(int(h), int(m)))
            if not done and not was_alerted and when >= START:
                found.append((when, key(day), i))
    found.sort()
    return [(k, i) for _, k, i in found]


def already_alerted():
    return {(key(day), i) for day in days() for i, plan in enumerate(DAY_PLAN) if plan[4]}


def dump(document):
    return json.dumps(document, indent=4, ensure_ascii=False)


def alerted_in(path):
    with open(path, encoding="utf-8") as f:
        document = json.load(f)
    return {(k, i)
            for k, entries in document["appointments"].items()
            for i, entry in enumerate(entries) if entry.get("avisado") is True}


def check(path, n):
    """(True, date of the n-th due entry) when the file holds exactly the
    first n due entries alerted, beside those alerted from the start."""
    order = due()
    try:
        seen = alerted_in(path) - already_alerted()
    except (OSError, ValueError, KeyError) as e:
        return False, f"cannot read {path}: {e}"
    want = set(order[:n])
    if seen != want:
        missing = [e for e in order[:n] if e not in seen]
        extra = sorted(seen - want)
        return False, (f"expected the first {n} due entries alerted; not alerted: "
                       f"{missing[:5]}, alerted beyond them: {extra[:5]}")
    k, _ = order[n - 1]
    y, mo, d = map(int, k.split("-"))
    return True, datetime.date(y, mo, d).isoformat()


def serve():
    for line in sys.stdin:
        words = line.split()
        if len(words) == 3 and words[0] == "check":
            ok, text = check(words[1], int(words[2]))
        elif len(words) == 7 and words[0] == "mark":
            want = day_mark.cell(words[6])
            seen = day_mark.seen(words[1], *map(int, words[2:6]))
            ok, text = seen == want, f"expected rows, row, column {want!r}, saw {seen!r}"
        else:
            ok, text = False, f"unknown request {line.strip()!r}"
        print(("ok " if ok else "fail ") + text, flush=True)


def main(argv):
    if argv[1:] == ["start"]:
        print(START.strftime("%Y-%m-%d %H:%M:%S"))
    elif argv[1:] == ["book"]:
        sys.stdout.write(dump(book()))
    elif len(argv) == 3 and argv[1] == "expected":
        # One save for each alert, each counted in the file's version as a
        # save of this computer (argv[2], its id).
        document = book(frozenset(due()))
        document["version"] = {argv[2]: len(due())}
        sys.stdout.write(dump(document))
    elif argv[1:] == ["due"]:
        for k, i in due():
            print(k, DAY_PLAN[i][0] + ":" + DAY_PLAN[i][1])
    elif len(argv) == 4 and argv[1] == "check":
        ok, text = check(argv[2], int(argv[3]))
        if not ok:
            sys.exit(text)
        print(text)
    elif argv[1:] == ["serve"]:
        serve()
    elif len(argv) == 4 and argv[1] == "index-of":
        wanted = datetime.date.fromisoformat(argv[2])
        for n, (k, i) in enumerate(due(), start=1):
            if k == key(wanted) and DAY_PLAN[i][0] + ":" + DAY_PLAN[i][1] == argv[3]:
                print(n)
                return
        sys.exit(f"no due entry at {argv[2]} {argv[3]}")
    else:
        sys.exit(__doc__)


if __name__ == "__main__":
    main(sys.argv)
