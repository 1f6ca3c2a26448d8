#!/usr/bin/env python3
"""Where the calendar marks today, read from a picture of the screen.

    day_mark.py seen SHOT.ppm X Y W H   -> "ROWS ROW COL" of the marked day
    day_mark.py cell YYYY-MM-DD         -> "ROWS ROW COL" where that day belongs

SHOT.ppm is a binary PPM (P6) of the whole screen; X Y W H the main window's
rectangle on it. ROWS is the number of week rows of the grid, ROW (from 0) the
week row and COL (0 = Sunday) the column of the day; "0 -1 -1" when no day
is marked. The picture is read
without knowing the program's layout: the weekday initials (#8D6E63) give the
columns, the bands of dark pixels below them the week rows, and the one day
number in #D32F2F the mark. "cell" uses Python's own calendar, Sunday first.
"""
import datetime
import sys

WEEKDAY = (0x8D, 0x6E, 0x63)
MARK = (0xD3, 0x2F, 0x2F)


def read_ppm(path):
    with open(path, "rb") as f:
        data = f.read()
    fields = []
    pos = 0
    while len(fields) < 4:
        while data[pos:pos + 1].isspace():
            pos += 1
        if data[pos:pos + 1] == b"#":
            pos = data.index(b"\n", pos) + 1
            continue
        end = pos
        while not data[end:end + 1].isspace():
            end += 1
        fields.append(data[pos:end])
        pos = end
    if fields[0] != b"P6" or int(fields[3]) != 255:
        sys.exit("day_mark.py: expected an 8-bit binary PPM")
    return int(fields[1]), int(fields[2]), data[pos + 1:]


def runs(values, gap):
    """Groups sorted integers into runs split where they jump by more than gap."""
    groups = []
    for v in sorted(set(values)):
        if groups and v - groups[-1][-1] <= gap:
            groups[-1].append(v)
        else:
            groups.append([v])
    return groups


def find_all(row, colour):
    """Pixel offsets in a row of RGB bytes where the colour stands exactly."""
    found, at = [], row.find(colour)
    while at >= 0:
        if at % 3 == 0:
            found.append(at // 3)
        at = row.find(colour, at + 1)
    return found


def seen(path, x, y, w, h):
    width, height, pixels = read_ppm(path)
    left, top = max(x, 0), max(y, 0)
    right, bottom = min(x + w, width), min(y + h, height)
    rows = [pixels[(py * width + left) * 3:(py * width + right) * 3] for py in range(top, bottom)]
    letters, mark = [], []
    for dy, row in enumerate(rows):
        letters += [(dx, dy) for dx in find_all(row, bytes(WEEKDAY))]
        mark += [(dx, dy) for dx in find_all(row, bytes(MARK))]
    columns = runs([p[0] for p in letters], 3)
    if len(columns) != 7:
        return f"no weekday row: {len(columns)} weekday initials"
    if not mark:
        return "0 -1 -1"
    # Rows below the initials with dark pixels (text, the mark's frame), away
    # from the window's own margins, which turn red during an alert.
    first = max(p[1] for p in letters) + 2
    dark_rows = [dy for dy in range(first, len(rows))
                 if min(rows[dy][6 * 3 + 1:len(rows[dy]) - 6 * 3:3] or b"\xff") < 0x60]
    bands = runs(dark_rows, 1)
    mx = sum(p[0] for p in mark) / len(mark)
    my = sum(p[1] for p in mark) / len(mark)
    centres = [(c[0] + c[-1]) / 2 for c in columns]
    col = min(range(7), key=lambda i: abs(centres[i] - mx))
    row = next((i for i, band in enumerate(bands) if band[0] <= my <= band[-1]), -1)
    return f"{len(bands)} {row} {col}"


def cell(text):
    day = datetime.date.fromisoformat(text)
    first = day.replace(day=1)
    offset = first.isoweekday() % 7
    nxt = (first + datetime.timedelta(days=32)).replace(day=1)
    length = (nxt - first).days
    return f"{(offset + length + 6) // 7} {(offset + day.day - 1) // 7} {day.isoweekday() % 7}"


if __name__ == "__main__":
    if len(sys.argv) == 7 and sys.argv[1] == "seen":
        print(seen(sys.argv[2], *map(int, sys.argv[3:7])))
    elif len(sys.argv) == 3 and sys.argv[1] == "cell":
        print(cell(sys.argv[2]))
    else:
        sys.exit(__doc__)
