"""Prints the benchmark results of bench/run.sh as one table against the budgets.

    python3 bench/report.py RESULTS_DIR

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


def main():
    directory = sys.argv[1] if len(sys.argv) > 1 else "."
    bench = load(directory, "bench.json")
    python = load(directory, "python_json.json")
    startup = load(directory, "startup.json")
    idle = load(directory, "idle.json")
    idle_sync = load(directory, "idle_sync.json")
    sync = load(directory, "sync.json")
    look_strace = load(directory, "look_strace.json")
    clicks = load(directory, "clicks.json")
    med = medians_ms(bench)
    rows = []  # what, measured, budget, result

    def row(what, measured, budget, ok):
        rows.append((what, measured, budget, {True: "pass", False: "FAIL", None: "-"}[ok]))

    def missing(what, budget):
        rows.append((what, "not measured", budget, "not measured"))

    if startup:
        bare = startup["bare"]
        for kind, factor in (("typical", 1.05), ("heavy", 1.15)):
            t, b = startup[kind]["map_ms"], bare["map_ms"]
            row("start-up to mapped window, %s book" % kind,
                "%.0f ms = %.2f x bare (%.0f ms)" % (t, t / b, b),
                "<= %g x bare = %.0f ms" % (factor, factor * b), t <= factor * b)
        h, b = startup["heavy"]["rss_kb"] / 1024, bare["rss_kb"] / 1024
        lib = startup.get("bare_libical")
        if lib:
            t, b = lib["map_ms"], bare["map_ms"]
            row("start-up: libical's share (%s loaded at every start)"
                % " ".join(os.path.basename(p) for p in startup["libical_libraries"]),
                "bare window with it preloaded %.0f ms vs bare %.0f ms: %+.0f ms, %+.1f MiB"
                % (t, b, t - b, (lib["rss_kb"] - bare["rss_kb"]) / 1024),
                "within the start-up budgets above", None)
        elif "libical_libraries" in startup and not startup["libical_libraries"]:
            beyond = startup.get("libraries_beyond_bare") or []
            row("start-up: libraries linked beyond the bare window's",
                " ".join(beyond) if beyond else "none (iCalendar, network and key store "
                "come with the module loaded at first use)",
                "reported", None)
        else:
            missing("start-up: libical's share", "within the start-up budgets above")
        row("resident memory after start, heavy book",
            "%.1f MiB = bare (%.1f MiB) + %.1f MiB" % (h, b, h - b),
            "<= bare + 3 MiB = %.1f MiB" % (b + 3), h <= b + 3)
    else:
        missing("start-up to mapped window, typical book", "<= 1.05 x bare")
        missing("start-up to mapped window, heavy book", "<= 1.15 x bare")
        missing("resident memory after start, heavy book", "<= bare + 3 MiB")

    # Each click against its floor, measured in turns in the same run.
    for what, mine, floor, floor_name, factor in (
            ("day window open, first after start-up", "day window, first", "bare dialog, first",
             "bare dialog", 1.15),
            ("day window open, second", "day window, second", "bare dialog, second",
             "bare dialog", 1.15),
            ("month step (press on \">\" to the month drawn)", "month step", "bare label",
             "bare label", 1.2),
            ("add an appointment (press to file written, window gone)", "add", "save alone",
             "save alone", 1.3)):
        if clicks and mine in clicks and floor in clicks:
            t, b = clicks[mine]["ms"], clicks[floor]["ms"]
            row(what, "%.1f ms = %.2f x %s (%.1f ms)" % (t, t / b, floor_name, b),
                "<= %g x %s = %.1f ms" % (factor, floor_name, factor * b), t <= factor * b)
        else:
            missing(what, "<= %g x %s" % (factor, floor_name))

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
            "%d in %d saves (beyond the set-up's one read)" % (extra, look_strace["saves"]),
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
    for run, what in (("BM_AtualizarLista/0", "day window list rebuild (atualizar_lista), 200 entries"),
                      ("BM_AtualizarLista/1", "  the same, until the event loop has settled")):
        t = med.get(run)
        if t is not None:
            row(what, "%.2f ms" % t, "<= 30 ms", t <= 30)
        else:
            missing(what, "<= 30 ms")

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

    header = ("what", "measured (median)", "budget", "result")
    widths = [max(len(r[i]) for r in rows + [header]) for i in range(4)]

    def line(cells):
        return "| " + " | ".join(c.ljust(w) for c, w in zip(cells, widths)) + " |"

    print(line(header))
    print("|" + "|".join("-" * (w + 2) for w in widths) + "|")
    for r in rows:
        print(line(r))
    failed = sum(1 for r in rows if r[3] == "FAIL")
    unmeasured = sum(1 for r in rows if r[3] == "not measured")
    print("\n%d budget(s) missed, %d not measured." % (failed, unmeasured))
    if startup:
        left_out = ", ".join("%s %d" % (k, len(startup[k]["map_ms_all"]) - startup[k]["runs_used"])
                             for k in ("typical", "heavy", "bare"))
        print("Start-up: exec to MapNotify of the window's frame, medians of %d runs each; left out"
              " for a font cache rewritten during the run: %s. Load average %s before, %s after."
              % (startup["runs"], left_out, startup["load_average_before"],
                 startup["load_average_after"]))
    if clicks:
        print("Clicks: faked press (XTest) to the window mapped, the area redrawn (DAMAGE) or the"
              " file written and the window gone, medians of %d runs each, in turns with the"
              " floors. Load average %s before, %s after."
              % (clicks["runs"], clicks["load_average_before"], clicks["load_average_after"]))
    if "context" in (bench or {}):
        c = bench["context"]
        print("Benchmarks on %s CPUs at %s MHz, load average %s when they started."
              % (c.get("num_cpus"), c.get("mhz_per_cpu"),
                 " ".join("%.2f" % x for x in c.get("load_avg", []))))
    return 0


if __name__ == "__main__":
    sys.exit(main())
