"""Prints the benchmark results of bench/run.sh as one table against the budgets.

    python3 bench/report.py RESULTS_DIR [--doc FILE]
    python3 bench/report.py --compare BEFORE_DIR AFTER_DIR [--names BEFORE AFTER] [--doc FILE]

With --doc the table also replaces the generated block of FILE (between the
markers "<!-- bench table -->" and "<!-- /bench table -->", or with --compare
"<!-- bench compare -->" and "<!-- /bench compare -->"). --compare prints the
two results side by side, marking a budget met before and missed after.

RESULTS_DIR holds bench.json (bench_tarvelin, median aggregates), python_json.json
(bench/python_json.py on the heavy book), startup.json (bench/startup.sh),
idle.json (bench/idle.sh), clicks.json (bench/clicks.sh), look_strace.json (the
look before a save under strace) and sync.json (bench_sync). Benchmarks count by
their real time. A result that is
absent shows as "not measured". Budgets are reported, not enforced: the exit
status is 0 either way.
"""
import json
import os
import re
import sys

UNIT_MS = {"ns": 1e-6, "us": 1e-3, "ms": 1.0, "s": 1e3}


def load(directory, name):
    path = os.path.join(directory, name)
    if not os.path.exists(path):
        return None
    with open(path, encoding="utf-8") as f:
        return json.load(f)


def plain_name(run_name):
    """The run name without the options a benchmark was registered with:
    BM_X/1/iterations:4/real_time -> BM_X/1."""
    return re.sub(r"/(iterations:\d+|real_time|manual_time)", "", run_name)


def medians_ms(bench):
    """Median real time of each benchmark run, in milliseconds, by run name."""
    found = {}
    for b in (bench or {}).get("benchmarks", []):
        if b.get("run_type") == "aggregate" and b.get("aggregate_name") == "median":
            if "error_occurred" not in b:
                found[plain_name(b["run_name"])] = b["real_time"] * UNIT_MS[b["time_unit"]]
    return found


def reads_of(bench, run_name):
    """The "reads" counter of a benchmark's median, None when absent."""
    for b in (bench or {}).get("benchmarks", []):
        if (plain_name(b.get("run_name", "")) == run_name and b.get("aggregate_name") == "median"
                and "reads" in b):
            return int(b["reads"])
    return None


FRAME_MS = 16.7  # one frame at 60 Hz


def p95(times):
    """The 95th percentile, interpolated between the samples."""
    ordered = sorted(times)
    if len(ordered) == 1:
        return ordered[0]
    at = 0.95 * (len(ordered) - 1)
    low = int(at)
    high = min(low + 1, len(ordered) - 1)
    return ordered[low] + (ordered[high] - ordered[low]) * (at - low)


def collect(directory):
    """The rows of the table, (what, measured, budget, result, short), and the
    notes that go below it."""
    bench = load(directory, "bench.json")
    python = load(directory, "python_json.json")
    startup = load(directory, "startup.json")
    idle = load(directory, "idle.json")
    idle_sync = load(directory, "idle_sync.json")
    sync = load(directory, "sync.json")
    look_strace = load(directory, "look_strace.json")
    clicks = load(directory, "clicks.json")
    med = medians_ms(bench)
    rows = []  # what, measured, budget, result, the main figure alone
    notes = []

    def row(what, measured, budget, ok, short=None):
        rows.append((what, measured, budget, {True: "pass", False: "FAIL", None: "-"}[ok],
                     short if short is not None else measured))

    def missing(what, budget):
        rows.append((what, "not measured", budget, "not measured", "not measured"))

    # Start-up: the typical book against gsimplecal, started in turns with it;
    # the heavy book, the memory and the bare Qt window for information.
    if startup and "gsimplecal" in startup:
        t, g = startup["typical"]["map_ms"], startup["gsimplecal"]["map_ms"]
        row("start-up to mapped window, typical book",
            "%.1f ms = %.2f x gsimplecal (%.1f ms)" % (t, t / g, g),
            "<= gsimplecal's = %.1f ms" % g, t <= g, "%.1f ms (gsimplecal %.1f ms)" % (t, g))
    else:
        missing("start-up to mapped window, typical book", "<= gsimplecal's")
    if startup:
        bare = startup["bare"]
        t, b = startup["heavy"]["map_ms"], bare["map_ms"]
        row("start-up to mapped window, heavy book",
            "%.1f ms (bare Qt window %.1f ms, %.2f x)" % (t, b, t / b), "reported", None,
            "%.1f ms" % t)
        mib = {k: startup[k]["rss_kb"] / 1024 for k in ("typical", "heavy", "gsimplecal", "bare")
               if k in startup}
        row("resident memory 3 s after start, typical / heavy book",
            "%.1f / %.1f MiB (gsimplecal %s, bare Qt window %.1f MiB)"
            % (mib["typical"], mib["heavy"],
               "%.1f MiB" % mib["gsimplecal"] if "gsimplecal" in mib else "not measured",
               mib["bare"]), "reported", None, "%.1f / %.1f MiB" % (mib["typical"], mib["heavy"]))
        lib = startup.get("bare_libical")
        if lib:
            t, b = lib["map_ms"], bare["map_ms"]
            row("start-up: libical's share (%s loaded at every start)"
                % " ".join(os.path.basename(p) for p in startup["libical_libraries"]),
                "bare window with it preloaded %.0f ms vs bare %.0f ms: %+.0f ms, %+.1f MiB"
                % (t, b, t - b, (lib["rss_kb"] - bare["rss_kb"]) / 1024), "reported", None)
        elif "libical_libraries" in startup and not startup["libical_libraries"]:
            beyond = startup.get("libraries_beyond_bare") or []
            row("start-up: libraries linked beyond the bare window's",
                " ".join(beyond) if beyond else "none", "reported", None,
                "%d libraries" % len(beyond))
    else:
        missing("start-up to mapped window, heavy book", "reported")
        missing("resident memory 3 s after start, typical / heavy book", "reported")

    # Each click with the heavy book within one frame at the 95th percentile;
    # the floors measured in the same turns beside them, for information.
    for what, mine, floor in (
            ("click: open a day, first after start-up", "open a day, first", "bare dialog, first"),
            ("click: open a day, second", "open a day, second", "bare dialog, second"),
            ("click: month step (press on \"<\" or \">\" to the month drawn)", "month step",
             "bare label"),
            ("click: add (press to the window gone)", "add", "save alone"),
            ("click: mark done (press to the row first drawn anew)", "mark", None),
            ("click: delete (press to the list first drawn anew)", "delete", None)):
        budget = "p95 <= %.1f ms" % FRAME_MS
        if clicks and mine in clicks:
            times = clicks[mine]["ms_all"]
            high = p95(times)
            text = "p95 %.1f ms, median %.1f ms (%d clicks)" % (high, clicks[mine]["ms"], len(times))
            if floor and floor in clicks:
                text += "; %s %.1f ms" % (floor, clicks[floor]["ms"])
            row(what + ", heavy book", text, budget, high <= FRAME_MS, "p95 %.1f ms" % high)
        else:
            missing(what + ", heavy book", budget)
        # The save that follows what is shown, for information.
        saved = mine + ", saved"
        if clicks and saved in clicks:
            times = clicks[saved]["ms_all"]
            row("  of it: to the last paint and the file written", "p95 %.1f ms, median %.1f ms"
                % (p95(times), clicks[saved]["ms"]), "reported", None)

    save, flush = med.get("BM_Save/1"), med.get("BM_Flush/1")
    if save is not None and python:
        dump = python["dump_ms"]
        row("save of the heavy book, whole, through QSaveFile",
            "%.1f ms = 1/%.1f of Python json.dump (%.0f ms)" % (save, dump / save, dump),
            "<= 25 ms and <= 1/5 Python = %.1f ms" % (dump / 5),
            save <= 25 and save <= dump / 5)
    else:
        missing("save of the heavy book, whole, through QSaveFile", "<= 25 ms and <= 1/5 Python")
    if save is not None and flush is not None:
        row("  of it: flush to the device (fsync alone)",
            "%.1f ms (save without it %.1f ms)" % (flush, save - flush), "reported", None)
    else:
        missing("  of it: flush to the device (fsync alone)", "reported")

    loaded = med.get("BM_Load/1")
    if loaded is not None and python:
        pl = python["load_ms"]
        row("load of the heavy book",
            "%.1f ms = %.2f x Python json.load (%.0f ms)" % (loaded, loaded / pl, pl),
            "<= 60 ms and <= 0.7 x Python = %.1f ms" % (0.7 * pl),
            loaded <= 60 and loaded <= 0.7 * pl)
    else:
        missing("load of the heavy book", "<= 60 ms and <= 0.7 x Python")

    for key, what, budget in (("BM_IcsImport/100", "import of an .ics of 10,000 events (1 in 100 weekly) into the heavy book", 500),
                              ("BM_IcsImport/10", "import of an .ics of 10,000 events (1 in 10 weekly: 61,000 entries)", 500),
                              ("BM_IcsExport", "export of the heavy book to .ics", 300)):
        took = med.get(key)
        if took is not None:
            row(what, "%.0f ms" % took, "<= %d ms" % budget, took <= budget)
        else:
            missing(what, "<= %d ms" % budget)

    settle_ms = 300
    for key, what, budget in (("BM_OutsideRenameSettled/0", "outside rename to month view rebuilt, typical book", None),
                              ("BM_OutsideRenameSettled/1", "outside rename to month view rebuilt, heavy book", 50),
                              ("BM_ConcurrentRenameSettled/0", "version made beside ours merged, written, shown, typical book", None),
                              ("BM_ConcurrentRenameSettled/1", "version made beside ours merged, written, shown, heavy book", 50)):
        took = med.get(key)
        budget_text = ("<= 50 ms + %d ms settling = %d ms" % (settle_ms, settle_ms + budget)
                       if budget is not None else "reported")
        if took is not None:
            row(what, "%.0f ms = %d ms settling + %.1f ms" % (took, settle_ms, took - settle_ms),
                budget_text, took <= settle_ms + budget if budget is not None else None)
        else:
            missing(what, budget_text)

    for key, what in (("BM_LookBeforeSave/0", "look at the file before a save, unchanged, typical book"),
                      ("BM_LookBeforeSave/1", "look at the file before a save, unchanged, heavy book")):
        took = med.get(key)
        reads = reads_of(bench, key)
        if took is not None:
            row(what, "%.1f us, %s" % (took * 1e3, "bytes read %d times" % reads if reads is not None else "reads not counted"),
                "< 1 ms, no read of the bytes", took < 1 and reads == 0)
        else:
            missing(what, "< 1 ms, no read of the bytes")
    if look_strace:
        extra = look_strace["read_opens"] - look_strace["set_up_reads"]
        row("  the same, seen by strace: opens of the file for reading",
            "%d in %d saves (beyond the set-up's two reads: the load, the local history's copy)" % (extra, look_strace["saves"]),
            "0", extra == 0)
    else:
        missing("  the same, seen by strace: opens of the file for reading", "0")

    month = med.get("BM_MonthView/1")
    if month is not None:
        row("month view update after a month step, heavy book", "%.2f ms" % month, "<= 3 ms",
            month <= 3)
    else:
        missing("month view update after a month step, heavy book", "<= 3 ms")

    # The call itself, and the call with what the event loop then does with it
    # (polishing the new rows, deleting the old ones): a click waits for both.
    # A repeating appointment written over its window, and the monthly move of
    # the windows, are a click's or a date turn's wait too.
    for run, what in (("BM_AtualizarLista/0", "day window list rebuild (atualizar_lista), 200 entries"),
                      ("BM_AtualizarLista/1", "  the same, until the event loop has settled"),
                      ("BM_AddDailySeries/1", "repeating appointment added: a daily series over its window (760), heavy book"),
                      ("BM_ExtendFiftySeries/1", "window of 50 series moved a year, through the live book, heavy book")):
        t = med.get(run)
        if t is not None:
            row(what, "%.2f ms" % t, "<= 30 ms", t <= 30)
        else:
            missing(what, "<= 30 ms")

    due = med.get("BM_ExtendFiftySeriesNothingDue")
    if due is not None:
        row("  the same, nothing due (every date turn)", "%.2f us" % (due * 1e3), "reported", None)
    else:
        missing("  the same, nothing due (every date turn)", "reported")

    check = med.get("BM_ReminderCheckIdle/1")
    if check is not None:
        us = check * 1e3
        row("reminder check without alert, heavy book", "%.2f us" % us, "<= 20 us", us <= 20)
    else:
        missing("reminder check without alert, heavy book", "<= 20 us")

    if idle:
        span = idle["seconds"]
        between = idle["cpu_us_between_wakeups"]
        # Clock ticks are sampled: a check that happens to span a tick is charged
        # a whole one. The budget counts the CPU of the quiet stretches instead,
        # which schedstat gives in nanoseconds.
        row("idle CPU between checks (%d s)" % span,
            "%.3f ms between wake-ups; %.2f ms in them (schedstat; %.0f ms in clock ticks)"
            % (between / 1e3, (idle["cpu_us_schedstat"] - between) / 1e3, idle["cpu_ms"]),
            "0 measurable", between == 0)
        woke = ", ".join("%s %d" % (t["name"], t["wakeups"]) for t in idle["threads"])
        watches = idle.get("inotify_watches")
        row("idle wake-ups (%d s)%s" % (span, ", file watch on (%d inotify watches)" % watches if watches else ""),
            "%d (%s)" % (idle["wakeups"], woke),
            "one per 30 s: <= %d" % idle["checks_at_most"],
            idle["wakeups"] <= idle["checks_at_most"])
    else:
        missing("idle CPU between checks", "0 measurable")
        missing("idle wake-ups", "one per 30 s")

    # Sync against a local Radicale: single runs (no repetitions), by real time.
    synced = {}
    for b in (sync or {}).get("benchmarks", []):
        if b.get("run_type") == "iteration" and "error_occurred" not in b:
            synced[b["run_name"]] = b
    quick = synced.get("BM_FirstSyncHeavyBookQuickServer/iterations:1/real_time")
    if quick:
        took = quick["real_time"] * UNIT_MS[quick["time_unit"]] / 1000
        row("first sync of the heavy book, the program's side (a server that answers at once)",
            "%.1f s (%d resources sent)" % (took, quick.get("sent", 0)), "< 60 s", took < 60)
    else:
        missing("first sync of the heavy book, the program's side (a server that answers at once)",
                "< 60 s")
    for days, what in ((1825, "first sync of the heavy book to a local Radicale"),
                       (73, "first sync of 73 days (730 entries) to a local Radicale")):
        first = synced.get("BM_FirstSyncRadicale/%d/iterations:1/real_time" % days)
        budget = "< 60 s" if days == 1825 else "reported"
        if first:
            took = first["real_time"] * UNIT_MS[first["time_unit"]] / 1000
            row(what, "%.1f s (%d resources sent, %d requests)"
                % (took, first.get("sent", 0), first.get("requests", 0)),
                budget, took < 60 if days == 1825 else None)
        else:
            missing(what, budget + (" (run alone: see bench_sync.cpp)" if days == 1825 else ""))
    again = synced.get("BM_IncrementalSyncNothingChanged/real_time")
    if again:
        took = again["real_time"] * UNIT_MS[again["time_unit"]]
        per = again.get("requests_per_sync", 0)
        row("incremental sync, nothing changed (200 entries)",
            "%.1f ms, %g request(s)" % (took, per), "1 request, < 50 ms", took < 50 and per <= 1)
    else:
        missing("incremental sync, nothing changed (200 entries)", "1 request, < 50 ms")

    if idle_sync:
        span, allowed = idle_sync["seconds"], idle_sync["checks_at_most"]
        woke = ", ".join("%s %d" % (t["name"], t["wakeups"]) for t in idle_sync["threads"])
        row("idle with sync on (%d s): wake-ups" % span,
            "%d (%s)" % (idle_sync["wakeups"], woke),
            "the checks (<= %d) and %d fetch(es)" % (allowed, idle_sync["fetches_at_most"]),
            None)
    else:
        missing("idle with sync on: wake-ups", "the checks and the 5-minute fetch")

    if startup:
        kinds = [k for k in ("typical", "gsimplecal", "heavy", "bare") if k in startup]
        left_out = ", ".join("%s %d" % (k, len(startup[k]["map_ms_all"]) - startup[k]["runs_used"])
                             for k in kinds)
        notes.append("Start-up: exec to MapNotify of the window's frame, medians of %d runs each"
                     " in turns; left out for a font cache rewritten during the run: %s."
                     " Load average %s before, %s after."
                     % (startup["runs"], left_out, startup["load_average_before"],
                        startup["load_average_after"]))
    if clicks:
        notes.append("Clicks: faked press (XTest) to the window mapped, the area redrawn (DAMAGE)"
                     " or the file written, %d runs of the heavy book, in turns with the floors."
                     " Load average %s before, %s after."
                     % (clicks["runs"], clicks["load_average_before"], clicks["load_average_after"]))
    if "context" in (bench or {}):
        c = bench["context"]
        notes.append("Benchmarks on %s CPUs at %s MHz, load average %s when they started."
                     % (c.get("num_cpus"), c.get("mhz_per_cpu"),
                        " ".join("%.2f" % x for x in c.get("load_avg", []))))
    return rows, notes


def table(header, rows):
    widths = [max(len(r[i]) for r in rows + [header]) for i in range(len(header))]

    def line(cells):
        return "| " + " | ".join(c.ljust(w) for c, w in zip(cells, widths)) + " |"

    return "\n".join([line(header), "|" + "|".join("-" * (w + 2) for w in widths) + "|"]
                     + [line(r) for r in rows])


def single(directory):
    rows, notes = collect(directory)
    failed = sum(1 for r in rows if r[3] == "FAIL")
    unmeasured = sum(1 for r in rows if r[3] == "not measured")
    return "\n\n".join([table(("what", "measured (median unless said)", "budget", "result"),
                              [r[:4] for r in rows]),
                        "%d budget(s) missed, %d not measured." % (failed, unmeasured)] + notes)


def compare(before_dir, after_dir, names):
    before, before_notes = collect(before_dir)
    after, after_notes = collect(after_dir)
    by_what = {r[0]: r for r in before}
    rows = []
    worse = 0
    for r in after:
        b = by_what.pop(r[0], None)
        b_short, b_result = (b[4], b[3]) if b else ("not measured", "not measured")
        verdict = r[3]
        if b_result == "pass" and r[3] != "pass":
            verdict = "WORSE: " + r[3]
            worse += 1
        rows.append((r[0], b_short, r[4], r[2], b_result, verdict))
    for b in by_what.values():  # rows only the older report had
        rows.append((b[0], b[4], "not measured", b[2], b[3], "-"))
    header = ("what", names[0], names[1], "budget", "result " + names[0], "result " + names[1])
    lines = [table(header, rows),
             "%d budget(s) met by %s and missed by %s." % (worse, names[0], names[1])]
    for name, notes in ((names[0], before_notes), (names[1], after_notes)):
        lines += ["%s: %s" % (name, n) for n in notes]
    return "\n\n".join(lines)


def update_doc(path, marker, text):
    """Replaces the block between <!-- MARKER --> and <!-- /MARKER --> of PATH."""
    with open(path, encoding="utf-8") as f:
        doc = f.read()
    start, end = "<!-- %s -->" % marker, "<!-- /%s -->" % marker
    if start not in doc or end not in doc:
        print("report.py: no %s ... %s block in %s; left alone" % (start, end, path),
              file=sys.stderr)
        return
    head, rest = doc.split(start, 1)
    _, tail = rest.split(end, 1)
    with open(path, "w", encoding="utf-8") as f:
        f.write(head + start + "\n" + text + "\n" + end + tail)


def main():
    args = sys.argv[1:]
    doc = None
    if "--doc" in args:
        i = args.index("--doc")
        doc = args[i + 1]
        del args[i:i + 2]
    if args and args[0] == "--compare":
        names = ["before", "after"]
        if "--names" in args:
            i = args.index("--names")
            names = args[i + 1:i + 3]
            del args[i:i + 3]
        text = compare(args[1], args[2], names)
        marker = "bench compare"
    else:
        text = single(args[0] if args else ".")
        marker = "bench table"
    print(text)
    if doc:
        stamp = os.environ.get("BENCH_STAMP")
        update_doc(doc, marker, (stamp + "\n\n" if stamp else "") + text)
    return 0


if __name__ == "__main__":
    sys.exit(main())
