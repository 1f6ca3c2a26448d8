#!/usr/bin/python3
# Brazil's national holidays and Easter of the years given, from Debian's
# python3-holidays and python3-dateutil: one "YYYY-MM-DD<TAB>name" a line,
# Easter as "YYYY-MM-DD<TAB>easter".
import sys

import holidays
from dateutil.easter import easter

first, last = int(sys.argv[1]), int(sys.argv[2])
for year in range(first, last + 1):
    print(f"{easter(year).isoformat()}\teaster")
    for day, name in sorted(holidays.Brazil(years=year).items()):
        print(f"{day.isoformat()}\t{name}")
