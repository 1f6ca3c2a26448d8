#!/usr/bin/env python3
"""Repeated events through the command line's export and import.

The occurrences of one event share a UID in the book; the export writes them
as one VEVENT (with RRULE or RDATE, EXDATE and RECURRENCE-ID instances). The
export is read by python3-icalendar and expanded with python3-dateutil, and the
occurrences it gives are compared with the book's entries, written by hand;
then it is imported into an empty folder (the same occurrences) and into the
folder it came from (nothing changes).

Usage: test_series_export.py PATH-TO-TARVELIN
"""

import datetime
import json
import os
import subprocess
import sys
import tempfile
import zoneinfo

import icalendar
from dateutil import rrule

from program_run import ENV, TARVELIN, check, failures  # noqa: E402

# The import takes the occurrences from a year before today: the program runs
# on a fixed day (libfaketime) so that the fixed dates below stay in its window.
TODAY = "2025-03-01 12:00:00"


def run(folder, *args, tz):
    return subprocess.run(["faketime", TODAY, TARVELIN, *args], cwd=folder, env=dict(ENV, TZ=tz),
                          capture_output=True, timeout=60)


def entry(hora, minute, desc, uid=None, inicio=None, done=False, all_day=False, end=None):
    e = {"hora": hora, "min": minute, "desc": desc, "concluido": done, "avisado": False}
    if uid is not None:
        e["uid"] = uid
        e["inicio"] = inicio
    if all_day:
        e["dia_inteiro"] = True
    if end is not None:
        e["fim"] = end
    return e


def as_date(value):
    return value.date() if isinstance(value, datetime.datetime) else value


def occurrences(calendar, zone):
    """Every occurrence the calendar gives, as (day, "HH:MM", summary, done),
    one per day for an all-day event over several days."""
    masters, instances = [], {}
    for ev in calendar.walk("VEVENT"):
        if "RECURRENCE-ID" in ev:
            instances[(str(ev["UID"]), ev["RECURRENCE-ID"].dt)] = ev
        else:
            masters.append(ev)
    found = []

    def add(ev, start):
        done = str(ev.get("X-TARVELIN-CONCLUIDO", "FALSE")) == "TRUE"
        summary = str(ev["SUMMARY"])
        if isinstance(start, datetime.datetime):
            local = start.astimezone(zone)
            found.append((f"{local.year}-{local.month}-{local.day}", f"{local:%H:%M}", summary, done))
            return
        days = 1
        if "DTEND" in ev:
            days = (as_date(ev["DTEND"].dt) - as_date(ev["DTSTART"].dt)).days
        for n in range(days):
            d = start + datetime.timedelta(days=n)
            found.append((f"{d.year}-{d.month}-{d.day}", "dia todo", summary, done))

    for ev in masters:
        start = ev["DTSTART"].dt
        timed = isinstance(start, datetime.datetime)
        # dateutil works on naive or aware datetimes alike; a date goes as midnight.
        begin = start if timed else datetime.datetime.combine(start, datetime.time())
        dates = rrule.rruleset()
        if "RRULE" in ev:
            dates.rrule(rrule.rrulestr(ev["RRULE"].to_ical().decode(), dtstart=begin))
        else:
            dates.rdate(begin)
        for prop, method in (("RDATE", dates.rdate), ("EXDATE", dates.exdate)):
            values = ev.get(prop, [])
            for value in values if isinstance(values, list) else [values]:
                for d in value.dts:
                    method(d.dt if timed else datetime.datetime.combine(d.dt, datetime.time()))
        for when in dates:
            original = when if timed else when.date()
            instance = instances.get((str(ev["UID"]), original))
            if instance is not None:
                add(instance, instance["DTSTART"].dt)
            else:
                add(ev, original)
    return sorted(found)


def book_occurrences(appointments):
    return sorted((day, "dia todo" if e.get("dia_inteiro") else f"{e['hora']}:{e['min']}",
                   e["desc"], e["concluido"])
                  for day, entries in appointments.items() for e in entries)


# Each case: its zone, and the book. The starts (inicio) are the UTC of each
# occurrence's original local start, worked out by hand.
CASES = {
    # Brazil keeps UTC-3 all year since 2019.
    "imported series, one moved and renamed, one done, one gone": ("America/Sao_Paulo", {
        "2025-3-5": [entry("09", "00", "Aula", "aula@x", "20250305T120000Z"),
                     entry("14", "00", "Avulso")],
        "2025-3-12": [entry("09", "00", "Aula", "aula@x", "20250312T120000Z")],
        "2025-3-20": [entry("10", "30", "Aula de reposição", "aula@x", "20250319T120000Z")],
        "2025-4-2": [entry("09", "00", "Aula", "aula@x", "20250402T120000Z", done=True)],
    }),
    # Berlin goes to summer time on 30 March 2025: 09:00 is 08:00Z, then 07:00Z.
    "across a change of the zone's offset": ("Europe/Berlin", {
        "2025-3-27": [entry("09", "00", "Plantão", "p@x", "20250327T080000Z",
                            end="10:15")],
        "2025-4-3": [entry("09", "00", "Plantão", "p@x", "20250403T070000Z",
                           end="10:15")],
        "2025-4-10": [entry("09", "00", "Plantão", "p@x", "20250410T070000Z",
                            end="11:00")],
    }),
    "all-day event over two days, every year": ("America/Sao_Paulo", {
        "2025-4-21": [entry("00", "00", "Viagem", "v@x", "20250421T000000Z", all_day=True)],
        "2025-4-22": [entry("00", "00", "Viagem", "v@x", "20250421T000000Z", all_day=True)],
        "2026-4-21": [entry("00", "00", "Viagem", "v@x", "20260421T000000Z", all_day=True)],
        "2026-4-22": [entry("00", "00", "Viagem", "v@x", "20260421T000000Z", all_day=True)],
    }),
}

for name, (zone_name, appointments) in CASES.items():
    zone = zoneinfo.ZoneInfo(zone_name)
    with tempfile.TemporaryDirectory() as folder:
        with open(os.path.join(folder, "tarvelin.json"), "w", encoding="utf-8") as f:
            json.dump({"appointments": appointments, "config": {"x": 10, "y": 20}}, f,
                      ensure_ascii=False)
        r = run(folder, "--export", "out.ics", tz=zone_name)
        check(f"{name}: export exits 0", r.returncode == 0, r)
        raw = open(os.path.join(folder, "out.ics"), "rb").read()
        cal = icalendar.Calendar.from_ical(raw)
        uids = [str(ev["UID"]) for ev in cal.walk("VEVENT") if "RECURRENCE-ID" not in ev]
        shared = {e["uid"] for entries in appointments.values() for e in entries if "uid" in e}
        check(f"{name}: one event per UID", all(uids.count(u) == 1 for u in shared), uids)
        expected = book_occurrences(appointments)
        got = occurrences(cal, zone)
        check(f"{name}: the export expands to the book's occurrences", got == expected,
              f"\n got {got}\n expected {expected}")

        # Into an empty folder: the same occurrences.
        with tempfile.TemporaryDirectory() as empty:
            r = run(empty, "--import", os.path.join(folder, "out.ics"), tz=zone_name)
            check(f"{name}: import exits 0", r.returncode == 0, r)
            back = json.load(open(os.path.join(empty, "tarvelin.json"), encoding="utf-8"))
            got = book_occurrences(back["appointments"])
            check(f"{name}: imported into an empty folder, the same occurrences",
                  got == expected, f"\n got {got}\n expected {expected}")

            # The same file again: nothing changes.
            before = open(os.path.join(empty, "tarvelin.json"), "rb").read()
            r = run(empty, "--import", os.path.join(folder, "out.ics"), tz=zone_name)
            check(f"{name}: importing the export again changes nothing",
                  r.returncode == 0 and "0 compromissos adicionados, 0 atualizados" in r.stdout.decode()
                  and open(os.path.join(empty, "tarvelin.json"), "rb").read() == before, r)

sys.exit(1 if failures else 0)
