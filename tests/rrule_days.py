#!/usr/bin/python3
# The days an RRULE gives, from Debian's python3-dateutil: reads lines of
# "RRULE<TAB>first<TAB>from<TAB>through" (days as YYYY-MM-DD) and writes for
# each the days from `from` through `through`, as YYYY-MM-DD joined by ",".
import sys
from datetime import date, datetime, timedelta

from dateutil.rrule import rrulestr


def day(text):
    return datetime.combine(date.fromisoformat(text), datetime.min.time())


for line in sys.stdin:
    line = line.rstrip("\n")
    if not line:
        continue
    rule, first, start, through = line.split("\t")
    found = rrulestr(rule, dtstart=day(first)).between(
        day(start), day(through) + timedelta(hours=23), inc=True)
    print(",".join(d.date().isoformat() for d in found))
