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


def occurrences(calendar, zone, since, through):
    """Every occurrence the calendar gives from the date `since` to `through`
    (the window the book is written in), as (day, "HH:MM", summary, done),
    one per day for an all-day event over several days.

    A rule is expanded in the wall time of its DTSTART's zone, as RFC 5545
    asks (dateutil would add weeks to a fixed UTC offset), then placed in
    that zone."""
    masters, instances = [], []
    for ev in calendar.walk("VEVENT"):
        (instances if "RECURRENCE-ID" in ev else masters).append(ev)
    found = []

    def zone_of(prop):
        tzid = prop.params.get("TZID")
        if tzid:
            return zoneinfo.ZoneInfo(str(tzid))
        value = prop.dt
        if isinstance(value, datetime.datetime) and value.tzinfo is not None:
            return datetime.timezone.utc
        return zone  # floating: local time

    def wall(value, tz):
        if isinstance(value, datetime.datetime) and value.tzinfo is not None:
            return value.astimezone(tz).replace(tzinfo=None)
        return value

    def add(ev, start, tz):
        done = str(ev.get("X-TARVELIN-CONCLUIDO", "FALSE")) == "TRUE"
        summary = str(ev["SUMMARY"])
        if isinstance(start, datetime.datetime):
            local = start.replace(tzinfo=tz).astimezone(zone)
            found.append((f"{local.year}-{local.month}-{local.day}", f"{local:%H:%M}", summary, done))
            return
        days = 1
        if "DTEND" in ev:
            days = (as_date(ev["DTEND"].dt) - as_date(ev["DTSTART"].dt)).days
        for n in range(days):
            d = start + datetime.timedelta(days=n)
            found.append((f"{d.year}-{d.month}-{d.day}", "dia todo", summary, done))

    for ev in masters:
        tz = zone_of(ev["DTSTART"])
        start = wall(ev["DTSTART"].dt, tz)
        timed = isinstance(start, datetime.datetime)
        # dateutil works on datetimes: a date goes as midnight.
        as_dt = (lambda v: wall(v, tz)) if timed else (
            lambda v: datetime.datetime.combine(as_date(v), datetime.time()))
        begin = as_dt(start)
        dates = rrule.rruleset()
        if "RRULE" in ev:
            rule = icalendar.vRecur(ev["RRULE"])
            if "UNTIL" in rule:
                rule["UNTIL"] = [as_dt(rule["UNTIL"][0])]
            dates.rrule(rrule.rrulestr(rule.to_ical().decode(), dtstart=begin))
        else:
            dates.rdate(begin)
        for prop, method in (("RDATE", dates.rdate), ("EXDATE", dates.exdate)):
            values = ev.get(prop, [])
            for value in values if isinstance(values, list) else [values]:
                for d in value.dts:
                    method(as_dt(d.dt))
        own = {wall(i["RECURRENCE-ID"].dt, tz) if timed else i["RECURRENCE-ID"].dt: i
               for i in instances if str(i["UID"]) == str(ev["UID"])}
        first = datetime.datetime.combine(since, datetime.time())
        last = datetime.datetime.combine(through, datetime.time(23, 59, 59))
        for when in dates.between(first, last, inc=True):
            original = when if timed else when.date()
            instance = own.get(original)
            if instance is not None:
                itz = zone_of(instance["DTSTART"])
                add(instance, wall(instance["DTSTART"].dt, itz), itz)
            else:
                add(ev, original, tz)
    return sorted(found)


def book_occurrences(appointments):
    return sorted((day, "dia todo" if e.get("dia_inteiro") else f"{e['hora']}:{e['min']}",
                   e["desc"], e["concluido"])
                  for day, entries in appointments.items() for e in entries)


def weekly(first, count, hour, minute, desc, uid, utc_hour, skip=(), edits=None, done=()):
    """The occurrences of a weekly series as the book writes them, from the
    first day, `count` of them; `skip` deleted alone, `edits` changed alone
    (index: (day, hora, min, desc)), `done` marked done. `utc_hour` is the UTC
    hour of the local start (by hand, for the case's zone)."""
    days = {}
    for n in range(count):
        d = first + datetime.timedelta(weeks=n)
        if n in skip:
            continue
        e = entry(hour, minute, desc, uid, f"{d:%Y%m%d}T{utc_hour}{minute}00Z", done=n in done)
        day = f"{d.year}-{d.month}-{d.day}"
        if edits and n in edits:
            day, e["hora"], e["min"], e["desc"] = edits[n]
        days.setdefault(day, []).append(e)
    return days


def merged(*books):
    days = {}
    for book in books:
        for day, entries in book.items():
            days.setdefault(day, []).extend(entries)
    return days


def record(rule, first, through, hour, minute, desc, desde=None, **more):
    model = {"hora": hour, "min": minute, "desc": desc}
    model.update(more)
    return {"regra": rule, "primeiro": first, "desde": desde or first, "ate": through,
            "modelo": model}


# Each case: its zone, its series records, the window the book is written
# in (from, through), and the book. The starts (inicio) are the UTC of
# each occurrence's original local start, worked out by hand.
CASES = {
    # Brazil keeps UTC-3 all year since 2019.
    "imported series, one moved and renamed, one done, one gone": ("America/Sao_Paulo", {}, ("2024-3-1", "2027-3-31"), {
        "2025-3-5": [entry("09", "00", "Aula", "aula@x", "20250305T120000Z"),
                     entry("14", "00", "Avulso")],
        "2025-3-12": [entry("09", "00", "Aula", "aula@x", "20250312T120000Z")],
        "2025-3-20": [entry("10", "30", "Aula de reposição", "aula@x", "20250319T120000Z")],
        "2025-4-2": [entry("09", "00", "Aula", "aula@x", "20250402T120000Z", done=True)],
    }),
    # Berlin goes to summer time on 30 March 2025: 09:00 is 08:00Z, then 07:00Z.
    "across a change of the zone's offset": ("Europe/Berlin", {}, ("2024-3-1", "2027-3-31"), {
        "2025-3-27": [entry("09", "00", "Plantão", "p@x", "20250327T080000Z",
                            end="10:15")],
        "2025-4-3": [entry("09", "00", "Plantão", "p@x", "20250403T070000Z",
                           end="10:15")],
        "2025-4-10": [entry("09", "00", "Plantão", "p@x", "20250410T070000Z",
                            end="11:00")],
    }),
    "all-day event over two days, every year": ("America/Sao_Paulo", {}, ("2024-3-1", "2027-3-31"), {
        "2025-4-21": [entry("00", "00", "Viagem", "v@x", "20250421T000000Z", all_day=True)],
        "2025-4-22": [entry("00", "00", "Viagem", "v@x", "20250421T000000Z", all_day=True)],
        "2026-4-21": [entry("00", "00", "Viagem", "v@x", "20260421T000000Z", all_day=True)],
        "2026-4-22": [entry("00", "00", "Viagem", "v@x", "20260421T000000Z", all_day=True)],
    }),
    # Made in the calendar: a weekly meeting until the end of March; the
    # third deleted alone, the fourth moved and renamed alone, the fifth done.
    "a series the book keeps, until a day": ("America/Sao_Paulo", {
        "reuniao@tarvelin": record("FREQ=WEEKLY;UNTIL=20250331", "2025-3-3", "2027-3-31", "09", "00",
                                   "Reunião")},
        ("2024-3-1", "2027-3-31"), weekly(datetime.date(2025, 3, 3), 5, "09", "00", "Reunião", "reuniao@tarvelin",
                            "12", skip={2}, edits={3: ("2025-3-25", "10", "30", "Reunião longa")},
                            done={4})),
    # Without an end, through the window's end (2027-03-31 on 2025-03-01);
    # Berlin's summer time from 30 March 2025 and 28 March 2027 moves the UTC
    # hour, not the local one. Beside it, an old series written from the
    # window's first day only.
    "open series across summer time, and an old one": ("Europe/Berlin", {
        "plantao@tarvelin": record("FREQ=WEEKLY", "2025-3-24", "2027-3-31", "07", "45", "Plantão",
                                   fim="08:15"),
        "natal@x": record("FREQ=YEARLY", "2001-12-25", "2027-3-31", "00", "00", "Natal",
                          desde="2024-3-1", dia_inteiro=True)},
        ("2024-3-1", "2027-3-31"), merged(
            weekly(datetime.date(2025, 3, 24), 1, "07", "45", "Plantão", "plantao@tarvelin", "06"),
            weekly(datetime.date(2025, 3, 31), 104, "07", "45", "Plantão", "plantao@tarvelin", "05",
                   skip=set(range(30, 104)), edits={2: ("2025-4-14", "07", "45", "Plantão extra")}),
            weekly(datetime.date(2025, 10, 27), 74, "07", "45", "Plantão", "plantao@tarvelin", "06",
                   skip=set(range(22, 74))),
            weekly(datetime.date(2026, 3, 30), 30, "07", "45", "Plantão", "plantao@tarvelin", "05"),
            weekly(datetime.date(2026, 10, 26), 22, "07", "45", "Plantão", "plantao@tarvelin", "06"),
            weekly(datetime.date(2027, 3, 29), 1, "07", "45", "Plantão", "plantao@tarvelin", "05"),
            {"2024-12-25": [entry("00", "00", "Natal", "natal@x", "20241225T000000Z", all_day=True)],
             "2025-12-25": [entry("00", "00", "Natal", "natal@x", "20251225T000000Z", all_day=True)],
             "2026-12-25": [entry("00", "00", "Natal", "natal@x", "20261225T000000Z", all_day=True)]})),
}

for name, (zone_name, series, window, appointments) in CASES.items():
    since, through = (datetime.date(*map(int, d.split("-"))) for d in window)
    zone = zoneinfo.ZoneInfo(zone_name)
    with tempfile.TemporaryDirectory() as folder:
        with open(os.path.join(folder, "tarvelin.json"), "w", encoding="utf-8") as f:
            data = {"appointments": appointments, "config": {"x": 10, "y": 20}}
            if series:
                data["series"] = series
            json.dump(data, f, ensure_ascii=False)
        r = run(folder, "--export", "out.ics", tz=zone_name)
        check(f"{name}: export exits 0", r.returncode == 0, r)
        raw = open(os.path.join(folder, "out.ics"), "rb").read()
        cal = icalendar.Calendar.from_ical(raw)
        uids = [str(ev["UID"]) for ev in cal.walk("VEVENT") if "RECURRENCE-ID" not in ev]
        shared = {e["uid"] for entries in appointments.values() for e in entries if "uid" in e}
        check(f"{name}: one event per UID", all(uids.count(u) == 1 for u in shared), uids)
        for uid, kept in series.items():
            master = [ev for ev in cal.walk("VEVENT") if str(ev["UID"]) == uid
                      and "RECURRENCE-ID" not in ev]
            rule = master[0].get("RRULE") if master else None
            check(f"{name}: {uid} goes out with its rule", rule is not None
                  and rule.to_ical().decode().split(";UNTIL=")[0] == kept["regra"].split(";UNTIL=")[0],
                  rule)
            if rule is not None and "UNTIL" in rule and not kept["modelo"].get("dia_inteiro"):
                until = rule["UNTIL"][0]
                check(f"{name}: {uid}'s UNTIL is a UTC date-time (RFC 5545)",
                      isinstance(until, datetime.datetime) and until.utcoffset() == datetime.timedelta(0),
                      until)
        expected = book_occurrences(appointments)
        got = occurrences(cal, zone, since, through)
        check(f"{name}: the export expands to the book's occurrences", got == expected,
              f"\n only got {sorted(set(got) - set(expected))}\n only expected {sorted(set(expected) - set(got))}")

        # Into an empty folder: the same occurrences.
        with tempfile.TemporaryDirectory() as empty:
            r = run(empty, "--import", os.path.join(folder, "out.ics"), tz=zone_name)
            check(f"{name}: import exits 0", r.returncode == 0, r)
            back = json.load(open(os.path.join(empty, "tarvelin.json"), encoding="utf-8"))
            got = book_occurrences(back["appointments"])
            rules = {uid: (r["regra"], r["primeiro"]) for uid, r in back.get("series", {}).items()}
            check(f"{name}: imported into an empty folder, the same series",
                  rules == {uid: (r["regra"], r["primeiro"]) for uid, r in series.items()}, rules)
            check(f"{name}: imported into an empty folder, the same occurrences",
                  got == expected, f"\n only got {sorted(set(got) - set(expected))}\n only expected {sorted(set(expected) - set(got))}")

            # The same file again: nothing changes.
            before = open(os.path.join(empty, "tarvelin.json"), "rb").read()
            r = run(empty, "--import", os.path.join(folder, "out.ics"), tz=zone_name)
            check(f"{name}: importing the export again changes nothing",
                  r.returncode == 0 and "0 compromissos adicionados, 0 atualizados" in r.stdout.decode()
                  and open(os.path.join(empty, "tarvelin.json"), "rb").read() == before, r)

sys.exit(1 if failures else 0)
