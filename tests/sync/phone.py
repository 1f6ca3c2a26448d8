#!/usr/bin/python3
"""Plays a phone for the sync tests: a second, independent CalDAV client
(python3-caldav) that adds, changes, deletes and lists events.

    phone.py CALENDAR_URL USER PASSWORD add UID YYYYMMDDTHHMMSS SUMMARY
    phone.py CALENDAR_URL USER PASSWORD change UID SUMMARY [YYYYMMDDTHHMMSS]
    phone.py CALENDAR_URL USER PASSWORD delete UID
    phone.py CALENDAR_URL USER PASSWORD dump      (JSON: uid -> fields)
    phone.py CALENDAR_URL USER PASSWORD add-series UID YYYYMMDDTHHMMSS SUMMARY RRULE
    phone.py CALENDAR_URL USER PASSWORD objects   (JSON: one list of components per resource)
"""
import json
import sys

import caldav
import icalendar


def main():
    url, user, password, command, *args = sys.argv[1:]
    client = caldav.DAVClient(url=url, username=user, password=password)
    calendar = client.calendar(url=url)
    if command == "add":
        uid, start, summary = args
        calendar.save_event(
            "BEGIN:VCALENDAR\r\nVERSION:2.0\r\nPRODID:-//Phone//python3-caldav//EN\r\n"
            "BEGIN:VEVENT\r\nUID:%s\r\nDTSTAMP:20250101T000000Z\r\nDTSTART:%s\r\n"
            "SUMMARY:%s\r\nLOCATION:Sala do telefone\r\nEND:VEVENT\r\nEND:VCALENDAR\r\n"
            % (uid, start, summary))
    elif command == "add-series":
        uid, start, summary, rule = args
        calendar.save_event(
            "BEGIN:VCALENDAR\r\nVERSION:2.0\r\nPRODID:-//Phone//python3-caldav//EN\r\n"
            "BEGIN:VEVENT\r\nUID:%s\r\nDTSTAMP:20250101T000000Z\r\nDTSTART:%s\r\n"
            "RRULE:%s\r\nSUMMARY:%s\r\nLOCATION:Sala do telefone\r\nEND:VEVENT\r\n"
            "END:VCALENDAR\r\n" % (uid, start, rule, summary))
    elif command == "objects":
        result = []
        for event in calendar.events():
            components = []
            for component in icalendar.Calendar.from_ical(event.data).walk("VEVENT"):
                exdates = component.get("EXDATE", [])
                exdates = exdates if isinstance(exdates, list) else [exdates]
                rid = component.get("RECURRENCE-ID")
                components.append({
                    "uid": str(component["UID"]),
                    "summary": str(component.get("SUMMARY", "")),
                    "dtstart": component["DTSTART"].to_ical().decode(),
                    "rrule": component["RRULE"].to_ical().decode() if "RRULE" in component else "",
                    "rdate": len(component.get("RDATE", [])) if isinstance(
                        component.get("RDATE", []), list) else 1,
                    "exdate": sorted(d.to_ical().decode() for e in exdates for d in e.dts),
                    "recurrence_id": rid.to_ical().decode() if rid is not None else "",
                    "location": str(component.get("LOCATION", "")),
                })
            result.append(components)
        print(json.dumps(result, sort_keys=True))
    elif command == "change":
        uid, summary = args[0], args[1]
        event = calendar.event_by_uid(uid)
        cal = icalendar.Calendar.from_ical(event.data)
        for component in cal.walk("VEVENT"):
            component["SUMMARY"] = summary
            if len(args) > 2:
                del component["DTSTART"]
                component.add("DTSTART", icalendar.vDatetime.from_ical(args[2]))
        event.data = cal.to_ical().decode()
        event.save()
    elif command == "delete":
        calendar.event_by_uid(args[0]).delete()
    elif command == "dump":
        result = {}
        for event in calendar.events():
            for component in icalendar.Calendar.from_ical(event.data).walk("VEVENT"):
                result[str(component["UID"])] = {
                    "summary": str(component.get("SUMMARY", "")),
                    "dtstart": component["DTSTART"].to_ical().decode(),
                    "location": str(component.get("LOCATION", "")),
                    "done": str(component.get("X-TARVELIN-DONE", "")),
                    "concluido": str(component.get("X-TARVELIN-CONCLUIDO", "")),
                }
        print(json.dumps(result, sort_keys=True))
    else:
        sys.exit("unknown command " + command)


if __name__ == "__main__":
    main()
