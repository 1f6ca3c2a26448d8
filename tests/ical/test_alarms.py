#!/usr/bin/env python3
"""An event's own alarm: kept from an imported VALARM, written by the export.

Runs the real program with no display on a temporary folder, in the time zone
America/Sao_Paulo. The export is read back by python3-icalendar; expected
values are written by hand.

Usage: test_alarms.py PATH-TO-TARVELIN
"""

import datetime
import json
import os
import subprocess
import sys
import tempfile

import icalendar

from program_run import ENV, TARVELIN, check, failures, run  # noqa: E402


def event(uid, summary, start, alarm=""):
    return (f"BEGIN:VEVENT\r\nUID:{uid}\r\nDTSTAMP:20250701T000000Z\r\nDTSTART:{start}\r\n"
            f"SUMMARY:{summary}\r\n{alarm}END:VEVENT\r\n")


def valarm(trigger):
    return f"BEGIN:VALARM\r\nACTION:DISPLAY\r\nDESCRIPTION:x\r\n{trigger}\r\nEND:VALARM\r\n"


CALENDAR = ("BEGIN:VCALENDAR\r\nVERSION:2.0\r\nPRODID:-//teste//alarmes//PT\r\n"
            + event("a", "uma hora antes", "20250714T130000Z", valarm("TRIGGER:-PT1H"))
            + event("b", "um dia antes", "20250715T130000Z", valarm("TRIGGER:-P1D"))
            + event("c", "no fim", "20250716T130000Z", valarm("TRIGGER;RELATED=END:-PT5M"))
            + event("d", "hora marcada", "20250717T130000Z",
                    valarm("TRIGGER;VALUE=DATE-TIME:20250717T120000Z"))
            + event("e", "depois do início", "20250718T130000Z", valarm("TRIGGER:PT5M"))
            + event("f", "sem alarme", "20250719T130000Z")
            + event("g", "dez minutos", "20250720T130000Z", valarm("TRIGGER:-PT10M"))
            + event("h", "o primeiro vale", "20250721T130000Z",
                    valarm("TRIGGER;RELATED=END:-PT1M") + valarm("TRIGGER:-PT45M")
                    + valarm("TRIGGER:-PT2H"))
            + "END:VCALENDAR\r\n")

# Import: each entry keeps its own lead time in minutes, or none.
with tempfile.TemporaryDirectory() as folder:
    path = os.path.join(folder, "alarmes.ics")
    with open(path, "w", encoding="utf-8", newline="") as f:
        f.write(CALENDAR)
    r = run(folder, "--import", path)
    check("import exits 0", r.returncode == 0, r)
    with open(os.path.join(folder, "tarvelin.json"), encoding="utf-8") as f:
        appointments = json.load(f)["appointments"]
    got = {e["desc"]: e.get("antecedencia") for entries in appointments.values() for e in entries}
    check("lead times kept from the alarms", got == {
        "uma hora antes": 60,
        "um dia antes": 1440,
        "no fim": None,
        "hora marcada": None,
        "depois do início": None,
        "sem alarme": None,
        "dez minutos": None,
        "o primeiro vale": 45,
    }, got)

# Export: the entry's own lead time, else ten minutes; none for done or all-day.
with tempfile.TemporaryDirectory() as folder:
    data = {"appointments": {"2025-3-5": [
        {"hora": "09", "min": "00", "desc": "própria", "concluido": False, "avisado": False, "antecedencia": 45},
        {"hora": "10", "min": "00", "desc": "usual", "concluido": False, "avisado": False},
        {"hora": "11", "min": "00", "desc": "na hora", "concluido": False, "avisado": False, "antecedencia": 0},
        {"hora": "12", "min": "00", "desc": "feito", "concluido": True, "avisado": False, "antecedencia": 30},
    ]}, "config": {"x": 10, "y": 20}}
    with open(os.path.join(folder, "tarvelin.json"), "w", encoding="utf-8") as f:
        json.dump(data, f, ensure_ascii=False)
    r = run(folder, "--export", "out.ics")
    check("export exits 0", r.returncode == 0, r)
    cal = icalendar.Calendar.from_ical(open(os.path.join(folder, "out.ics"), "rb").read())
    seen = {str(ev["SUMMARY"]): [a["TRIGGER"].dt for a in ev.walk("VALARM")] for ev in cal.walk("VEVENT")}
    check("alarms read back by python3-icalendar", seen == {
        "própria": [datetime.timedelta(minutes=-45)],
        "usual": [datetime.timedelta(minutes=-10)],
        "na hora": [datetime.timedelta(0)],
        "feito": [],
    }, seen)
    with tempfile.TemporaryDirectory() as again:
        r = run(again, "--import", os.path.join(folder, "out.ics"))
        with open(os.path.join(again, "tarvelin.json"), encoding="utf-8") as f:
            back = {e["desc"]: e.get("antecedencia") for entries in json.load(f)["appointments"].values()
                    for e in entries}
        check("round trip keeps the lead times", back == {
            "própria": 45, "usual": None, "na hora": 0, "feito": None}, back)

if failures:
    print(f"{len(failures)} failed")
    sys.exit(1)
