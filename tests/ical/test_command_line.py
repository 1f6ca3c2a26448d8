#!/usr/bin/env python3
"""The command line's import and export, checked from outside.

Runs the real program with no display, on a temporary folder, in the time
zone America/Sao_Paulo (UTC-3 all year). The export is read back by an
independent reader, Debian's python3-icalendar; expected values are written
by hand.

Usage: test_command_line.py PATH-TO-TARVELIN
"""

import datetime
import json
import os
import subprocess
import sys
import tempfile

import icalendar

from program_run import ENV, TARVELIN, check, failures, run  # noqa: E402

FIXTURES = os.path.join(os.path.dirname(os.path.abspath(__file__)), "fixtures")


def book(folder):
    with open(os.path.join(folder, "tarvelin.json"), encoding="utf-8") as f:
        return json.load(f)["appointments"]


def visible(appointments):
    """Days, times, descriptions and done states, as a person sees them."""
    rows = []
    for day, entries in appointments.items():
        for e in entries:
            rows.append((day, e["hora"], e["min"], e["desc"], bool(e.get("concluido")),
                         bool(e.get("dia_inteiro"))))
    return sorted(rows)


# Arguments.
with tempfile.TemporaryDirectory() as folder:
    r = run(folder, "--help")
    out = r.stdout.decode()
    check("--help exits 0 and lists --import and --export",
          r.returncode == 0 and "--import" in out and "--export" in out, out)
    for args in (["--bogus"], ["notes.txt"], ["--import"], ["--import", "a.ics", "--export", "b.ics"],
                 ["--export", "a.ics", "extra"], ["a.ics", "b.ics"]):
        r = run(folder, *args)
        check(f"{args} refused with status 2 and a message",
              r.returncode == 2 and r.stderr.strip() != b"", r)
    check("nothing written by refused arguments", not os.listdir(folder), os.listdir(folder))

# Every text of the command line in Portuguese: the program's own, Qt's (from
# its Portuguese translation) and the reasons the system gives for a file.
HELP_HINT = 'Use "tarvelin --help" para ver as opções.'
TEXT_CASES = [  # arguments, standard input, exit status, standard output, standard error
    (["--version"], None, 0, "tarvelin 0.1.0\n", ""),
    (["--bogus"], None, 2, "", f"tarvelin: Opção desconhecida 'bogus'.\n{HELP_HINT}\n"),
    (["-x"], None, 2, "", f"tarvelin: Opção desconhecida 'x'.\n{HELP_HINT}\n"),
    (["--import"], None, 2, "", f"tarvelin: Faltando valor após '--import'.\n{HELP_HINT}\n"),
    (["--version", "--export", "a.ics"], None, 2, "",
     f"tarvelin: --version não se combina com outros argumentos\n{HELP_HINT}\n"),
    (["--import", "nada.ics"], None, 1, "",
     'tarvelin: não foi possível ler "nada.ics": o arquivo ou a pasta não existe\n'),
    (["--import", "pasta"], None, 1, "",
     'tarvelin: não foi possível ler "pasta": o caminho é uma pasta, não um arquivo\n'),
    (["--export", "pasta"], None, 1, "",
     'tarvelin: não foi possível gravar "pasta": o caminho é uma pasta, não um arquivo\n'),
    (["--export", "nada/a.ics"], None, 1, "",
     'tarvelin: não foi possível gravar "nada/a.ics": o arquivo ou a pasta não existe\n'),
    (["--import", "-"], "isto não\n".encode(), 1, "",
     "tarvelin: entrada padrão: O arquivo não contém um calendário iCalendar; nada foi importado.\n"),
]
for args, stdin, status, out, err in TEXT_CASES:
    with tempfile.TemporaryDirectory() as folder:
        os.mkdir(os.path.join(folder, "pasta"))
        r = run(folder, *args, stdin=stdin if stdin is not None else b"")
        check(f"{args}: {(err or out).splitlines()[0]}",
              (r.returncode, r.stdout.decode(), r.stderr.decode()) == (status, out, err), r)
with tempfile.TemporaryDirectory() as folder:
    fd = os.open(folder, os.O_RDONLY)
    r = subprocess.run([TARVELIN, "--import", "-"], cwd=folder, env=ENV, stdin=fd,
                       capture_output=True, timeout=60)
    os.close(fd)
    check("a folder as standard input is named so",
          r.returncode == 1 and r.stderr.decode() == "tarvelin: não foi possível ler a entrada "
          "padrão: o caminho é uma pasta, não um arquivo\n", r)
    r = run(folder, "--help")
    check("--help lists --version", r.returncode == 0 and "--version" in r.stdout.decode(), r)

# Import of a file shaped like Google Calendar's export.
with tempfile.TemporaryDirectory() as folder:
    r = run(folder, "--import", os.path.join(FIXTURES, "google.ics"))
    check("import exits 0 with a one-line summary",
          r.returncode == 0 and r.stdout.decode().count("\n") == 1, r)
    got = visible(book(folder))
    check("Google Calendar file mapped", got == [
        ("2025-7-14", "09", "30", "Consulta: Dr. Silva, sala 2", False, False),
        ("2025-7-21", "00", "00", "Férias", False, True),
        ("2025-7-22", "00", "00", "Férias", False, True),
        ("2025-7-7", "16", "00", "Reunião semanal", False, False),
        ("2025-7-8", "10", "00", "Almoço", False, False),
    ], got)
    before = open(os.path.join(folder, "tarvelin.json"), "rb").read()
    r = run(folder, "--import", os.path.join(FIXTURES, "google.ics"))
    check("importing again changes nothing",
          r.returncode == 0 and open(os.path.join(folder, "tarvelin.json"), "rb").read() == before, r)
    for bad in (b"", b"not a calendar\n", b"\x00\xff garbage"):
        r = run(folder, "--import", "-", stdin=bad)
        check(f"import of {bad!r} fails with status 1 and leaves the book",
              r.returncode == 1 and r.stderr.strip() != b""
              and open(os.path.join(folder, "tarvelin.json"), "rb").read() == before, r)
    r = run(folder, "--import", "missing.ics")
    check("missing file: status 1", r.returncode == 1 and b"missing.ics" in r.stderr, r)

# A damaged data file is never written over.
with tempfile.TemporaryDirectory() as folder:
    damaged = b'{"appointments": [1, 2'
    with open(os.path.join(folder, "tarvelin.json"), "wb") as f:
        f.write(damaged)
    for args in (["--import", os.path.join(FIXTURES, "google.ics")], ["--export", "out.ics"]):
        r = run(folder, *args)
        check(f"{args[0]} on a damaged data file: status 1, file kept",
              r.returncode == 1 and open(os.path.join(folder, "tarvelin.json"), "rb").read() == damaged, r)

# Export, read back with python3-icalendar, and the round trip.
with tempfile.TemporaryDirectory() as folder:
    data = {
        "appointments": {
            "2025-3-5": [
                {"hora": "09", "min": "05", "desc": "Dentista; sala 3, \"Dr.\" Luz", "concluido": False, "avisado": False},
                {"hora": "18", "min": "40", "desc": "Feito", "concluido": True, "avisado": True},
            ],
            "2025-12-31": [
                {"hora": "23", "min": "59", "desc": "Réveillon 🎉", "concluido": False, "avisado": False},
                {"hora": "99", "min": "00", "desc": "hora inválida"},
            ],
            "2025-4-21": [
                {"hora": "00", "min": "00", "desc": "Tiradentes", "concluido": False, "avisado": False, "dia_inteiro": True},
            ],
            "2025-4-22": {"não": "é uma lista"},
        },
        "config": {"x": 10, "y": 20},
    }
    with open(os.path.join(folder, "tarvelin.json"), "w", encoding="utf-8") as f:
        json.dump(data, f, ensure_ascii=False)
    r = run(folder, "--export", "out.ics")
    check("export exits 0 and counts what it passed over",
          r.returncode == 0 and "4 compromissos exportados" in r.stdout.decode()
          and "2 ignorados" in r.stdout.decode(), r)
    r2 = run(folder, "--export", "-")
    check("export to standard output, summary on the error stream",
          r2.returncode == 0 and r2.stdout.startswith(b"BEGIN:VCALENDAR") and b"exportado" in r2.stderr, r2)
    cal = icalendar.Calendar.from_ical(open(os.path.join(folder, "out.ics"), "rb").read())
    check("one VCALENDAR with PRODID and VERSION 2.0",
          cal.name == "VCALENDAR" and str(cal["VERSION"]) == "2.0" and "Tarvelin" in str(cal["PRODID"]))
    zones = [str(z["TZID"]) for z in cal.walk("VTIMEZONE")]
    check("VTIMEZONE of the computer's zone", zones == ["America/Sao_Paulo"], zones)
    utc = datetime.timezone.utc
    seen = []
    for ev in cal.walk("VEVENT"):
        start = ev["DTSTART"].dt
        if isinstance(start, datetime.datetime):
            check("DTSTART carries the TZID", ev["DTSTART"].params.get("TZID") == "America/Sao_Paulo", ev["DTSTART"].params)
            start = start.astimezone(utc).strftime("%Y%m%dT%H%M%SZ")
        else:
            start = start.isoformat()
        alarms = [a["TRIGGER"].dt for a in ev.walk("VALARM")]
        seen.append((str(ev["SUMMARY"]), start, alarms, str(ev.get("X-TARVELIN-CONCLUIDO")), bool(str(ev["UID"]))))
    expected = [
        ("Dentista; sala 3, \"Dr.\" Luz", "20250305T120500Z", [datetime.timedelta(minutes=-10)], "FALSE", True),
        ("Feito", "20250305T214000Z", [], "TRUE", True),
        ("Réveillon 🎉", "20260101T025900Z", [datetime.timedelta(minutes=-10)], "FALSE", True),
        ("Tiradentes", "2025-04-21", [], "FALSE", True),
    ]
    check("events read back by python3-icalendar", seen == expected, seen)
    r3 = run(folder, "--export", "again.ics")
    uids = lambda p: [str(e["UID"]) for e in icalendar.Calendar.from_ical(open(os.path.join(folder, p), "rb").read()).walk("VEVENT")]
    check("UIDs stay the same from one export to the next", uids("out.ics") == uids("again.ics"))
    with tempfile.TemporaryDirectory() as empty:
        r = run(empty, "--import", os.path.join(folder, "out.ics"))
        check("round trip into an empty folder gives the same days, times, descriptions and done states",
              r.returncode == 0 and visible(book(empty)) == visible(
                  {d: [e for e in es if e["hora"] != "99"] for d, es in data["appointments"].items() if isinstance(es, list)}),
              visible(book(empty)))

# A one-hour meeting from elsewhere goes out again as one hour; an entry
# without an end gets none.
with tempfile.TemporaryDirectory() as folder:
    meeting = (b"BEGIN:VCALENDAR\r\nVERSION:2.0\r\nPRODID:-//t//t//EN\r\nBEGIN:VEVENT\r\n"
               b"UID:reuniao@outro\r\nDTSTAMP:20250101T000000Z\r\nDTSTART:20250310T130000Z\r\n"
               b"DTEND:20250310T140000Z\r\nSUMMARY:Reuni\xc3\xa3o\r\nEND:VEVENT\r\nEND:VCALENDAR\r\n")
    r = run(folder, "--import", "-", stdin=meeting)
    check("a meeting with an end imported", r.returncode == 0, r)
    r = run(folder, "--export", "out.ics")
    events = icalendar.Calendar.from_ical(open(os.path.join(folder, "out.ics"), "rb").read()).walk("VEVENT")
    lengths = [ev["DTEND"].dt - ev["DTSTART"].dt for ev in events]
    check("the meeting exported with a DTEND an hour after its start",
          r.returncode == 0 and lengths == [datetime.timedelta(hours=1)], lengths)

# Local time is the system's zone database's: exported times read back through
# the file's own VTIMEZONE, and imported UTC times, agree with zoneinfo.
from zoneinfo import ZoneInfo
ZONE_CASES = [  # zone, local start times written in the book
    ("America/Sao_Paulo", ["2014-2-15 10:00", "2014-2-16 10:00", "2014-6-1 10:00",
                           "2014-10-20 10:00", "2025-1-10 10:00"]),
    ("Europe/Berlin", ["2014-3-29 10:00", "2014-3-31 10:00", "2025-10-26 12:00"]),
    ("America/New_York", ["2006-4-1 10:00", "2007-3-20 10:00", "2007-11-5 10:00"]),
    ("Australia/Sydney", ["2025-4-5 10:00", "2025-4-7 10:00"]),
]
for zone, starts in ZONE_CASES:
    with tempfile.TemporaryDirectory() as folder:
        appointments = {}
        for i, start in enumerate(starts):
            day, hm = start.split(" ")
            hh, mm = hm.split(":")
            appointments.setdefault(day, []).append(
                {"hora": hh, "min": mm, "desc": f"e{i}", "concluido": False, "avisado": False})
        with open(os.path.join(folder, "tarvelin.json"), "w", encoding="utf-8") as f:
            json.dump({"appointments": appointments}, f)
        r = run(folder, "--export", "out.ics", tz=zone)
        cal = icalendar.Calendar.from_ical(open(os.path.join(folder, "out.ics"), "rb").read())
        tz = [z for z in cal.walk("VTIMEZONE") if str(z["TZID"]) == zone][0].to_tz()
        got, want = [], []
        for ev in cal.walk("VEVENT"):
            naive = ev["DTSTART"].dt.replace(tzinfo=None)
            got.append(tz.localize(naive).astimezone(datetime.timezone.utc))
            want.append(naive.replace(tzinfo=ZoneInfo(zone)).astimezone(datetime.timezone.utc))
        check(f"{zone}: the exported VTIMEZONE gives zoneinfo's moments", r.returncode == 0
              and len(got) == len(starts) and got == want, (got, want))
        # The same moments as UTC, imported into an empty folder in that zone.
        body = "".join(f"BEGIN:VEVENT\r\nUID:u{i}\r\nDTSTAMP:20250101T000000Z\r\n"
                       f"DTSTART:{w.strftime('%Y%m%dT%H%M%SZ')}\r\nSUMMARY:e{i}\r\nEND:VEVENT\r\n"
                       for i, w in enumerate(want))
        with tempfile.TemporaryDirectory() as other:
            r = run(other, "--import", "-", tz=zone,
                    stdin=f"BEGIN:VCALENDAR\r\nVERSION:2.0\r\nPRODID:-//t//t//EN\r\n{body}"
                          "END:VCALENDAR\r\n".encode())
            back = sorted(f"{d} {e['hora']}:{e['min']}" for d, es in book(other).items() for e in es)
            check(f"{zone}: UTC times imported at zoneinfo's local time",
                  r.returncode == 0 and back == sorted(starts), back)

# Import and export live in a module beside the program: a copy of the program
# without it says so and changes nothing; --help needs no module.
with tempfile.TemporaryDirectory() as alone:
    import shutil
    program = os.path.join(alone, "tarvelin")
    shutil.copy2(TARVELIN, program)
    work = os.path.join(alone, "work")
    os.mkdir(work)
    r = subprocess.run([program, "--export", "-"], cwd=work, env=ENV, capture_output=True, timeout=60)
    check("without the module, --export fails with exit 1 and names the module",
          r.returncode == 1 and r.stdout == b"" and "tarvelin-exchange.so" in r.stderr.decode(),
          (r.returncode, r.stdout, r.stderr))
    check("without the module, nothing is written", os.listdir(work) == [], os.listdir(work))
    r = subprocess.run([program, "--help"], cwd=work, env=ENV, capture_output=True, timeout=60)
    check("without the module, --help still works", r.returncode == 0 and b"--import" in r.stdout, r)

sys.exit(1 if failures else 0)
