"""Times Python's json module on a data file, as a yardstick for the C++ store.

Prints one JSON object: medians in milliseconds of json.load and of
json.dump(book, f, indent=4, ensure_ascii=False) (written, not flushed to the device).
"""
import json
import os
import statistics
import sys
import tempfile
import time


def median_ms(action, runs=7):
    times = []
    for _ in range(runs):
        start = time.perf_counter()
        action()
        times.append((time.perf_counter() - start) * 1000.0)
    return statistics.median(times)


def main():
    path = sys.argv[1]
    with open(path, encoding="utf-8") as f:
        book = json.load(f)

    def load():
        with open(path, encoding="utf-8") as f:
            json.load(f)

    out = os.path.join(tempfile.mkdtemp(), "out.json")

    def dump():
        with open(out, "w", encoding="utf-8") as f:
            json.dump(book, f, indent=4, ensure_ascii=False)

    print(json.dumps({"load_ms": median_ms(load), "dump_ms": median_ms(dump)}))


if __name__ == "__main__":
    main()
