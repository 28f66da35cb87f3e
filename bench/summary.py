#!/usr/bin/env python3
"""bench/summary.py - turns the benchmark program's JSON into one line per
figure and the ratios with their bounds, each bound "held" or "missed" (an
aim "met" or "not met"). Exits 1 only when a measurement is broken (a figure
missing) or the check of library against floor failed; a missed bound is
reported, not an error.

Every time is the median over the repetitions of CPU time per iteration,
divided by the iteration's per_iter counter (interfaces or changes). The
stress_*, hot_* and batch_* figures are for reference and carry no bound.

Usage:
  summary.py RESULTS.json [--elapsed SECONDS]
  summary.py --instructions DIR          callgrind dumps of --instructions
  summary.py --misses DIR                callgrind dumps of --misses (cache simulation)
  summary.py RESULTS.json --readme FILE.md [--instructions DIR] [--elapsed S] [--plot PNG]
      also rewrites the performance tables between the file's markers
      (bench/run gives docs/performance.md and bench/README.md), showing
      the plot of bench/plot.py when given
"""
import argparse
import glob
import json
import os
import re
import sys

SIZES = (1000, 10000, 100000)
FLAVOURS = ("single", "set")
FLOOR = {"single": "floor_single", "set": "floor_set"}
KINDS = ("native", "mode", "list")
HOT_KINDS = ("native", "mode")
FLAT_BOUND = 2.0        # churn mix at 100k over churn mix at 1k
KIND_BOUND = 2.5        # churn of each kind over the floor, same N, same run
KIND_AIM = 2.0
STARTUP_BOUND = 10.0    # start-up per interface at 100k over the floor's
HEAP_BOUND = 3.0        # heap per interface at 100k over the floor's
HEAP_AIM = 2.0
INSTR_BOUND = 3.0       # instructions per change of each kind over the floor's
INSTR_AIM = 2.0
MISS_BOUND = 10.0       # lines missing a 1 MB last-level cache per native move at 100k
MISS_AIM = 6.0
MISS_N = 100000
HELD, MISSED = "held", "missed"

TO_NS = {"ns": 1.0, "us": 1e3, "ms": 1e6, "s": 1e9}
BEGIN = "<!-- performance table: made by bench/summary.py --readme; do not edit by hand -->"
END = "<!-- end of the performance table -->"

# The intfvlan command (bench/LoadBench.cpp): loading a file, and one audit of
# --verify (both roots' doVerify() and the command's conflict check), per
# entry. Each bounded figure stays within TOOL_BOUND from 1k to 100k.
TOOL_LOADS = ("load_config/tool", "load_changes/tool", "print_text/tool", "print_json/tool")
TOOL_AUDIT_PARTS = ("audit/single", "audit/set", "conflicts/tool")
TOOL_BOUND = 2.0
# A bare walk over the same configuration: the least any audit reads.
TOOL_WALK = "walk_config/tool"
# The same shape of walk written by hand, three records per entry: memory's own share.
HAND_WALK = "walk_records/hand"


def load(path):
    with open(path) as f:
        data = json.load(f)
    medians = {}
    for b in data["benchmarks"]:
        if b.get("run_type") == "aggregate" and b.get("aggregate_name") == "median":
            medians[b["run_name"]] = b
        elif b.get("run_type") == "iteration" and b["name"] not in medians:
            medians[b["name"]] = b  # a run without repetitions
    return data.get("context", {}), medians


def load_dumps(directory, events=("Ir",)):
    """{name: the sum of `events` per change} from callgrind's client-request dumps."""
    out = {}
    for path in sorted(glob.glob(os.path.join(directory, "callgrind.out.*"))):
        name = changes = totals = None
        names = ["Ir"]
        with open(path) as f:
            for line in f:
                m = re.match(r"desc: Trigger: Client Request: (\S+) changes=(\d+)", line)
                if m:
                    name, changes = m.group(1), int(m.group(2))
                if line.startswith("events:"):
                    names = line.split()[1:]
                m = re.match(r"(?:summary|totals):((?: \d+)+)", line)
                if m:
                    totals = [int(x) for x in m.group(1).split()]
        if name and changes and totals is not None:
            if not all(e in names for e in events):
                continue
            counted = dict(zip(names, totals + [0] * (len(names) - len(totals))))
            out[name] = sum(counted[e] for e in events) / changes
    return out


def load_instructions(directory):
    return load_dumps(directory)


# A line missing the last level: instruction fetch, data read or data write.
LL_MISSES = ("ILmr", "DLmr", "DLmw")


def load_misses(directory):
    return load_dumps(directory, LL_MISSES)


def miss_attribution(directory, name, top=14):
    """[(lines per change, function)] of dump `name`: callgrind_annotate's
    self cost per function, the last-level misses summed."""
    import shutil
    import subprocess
    if not shutil.which("callgrind_annotate"):
        return []
    for path in sorted(glob.glob(os.path.join(directory, "callgrind.out.*"))):
        changes = None
        with open(path) as f:
            for line in f:
                m = re.match(r"desc: Trigger: Client Request: (\S+) changes=(\d+)", line)
                if m:
                    changes = int(m.group(2)) if m.group(1) == name else None
                    break
        if not changes:
            continue
        out = subprocess.run(["callgrind_annotate", "--inclusive=no", "--threshold=100",
                              "--show=" + ",".join(LL_MISSES), path], capture_output=True, text=True).stdout
        rows = []
        cell = r"([\d,]+|\.)\s+(?:\([^)]*\)\s+)?"
        for line in out.splitlines():
            m = re.match(r"\s*" + cell * 3 + r"(\S.*)$", line)
            if not m or "PROGRAM TOTALS" in line:
                continue
            lines = sum(0 if x == "." else int(x.replace(",", "")) for x in m.groups()[:3]) / changes
            function = re.sub(r"\s*\[/.*\]$", "", m.group(4)).split(":", 1)[-1]
            if lines >= 0.05:
                rows.append((lines, function))
        # The frames above the measured loop show the whole as their own.
        whole = max((lines for lines, _ in rows), default=0)
        rows = sorted((r for r in rows if r[0] < whole * 0.99), reverse=True)
        return rows[:top]
    return []


def verdict(value, bound, aim=None):
    """The words for a bound, the same wherever a bound is shown."""
    text = f"<= {bound:g} {HELD if value <= bound else MISSED}"
    if aim is not None:
        text += f", aim {aim:g} {'met' if value <= aim else 'not met'}"
    return text


class Report:
    def __init__(self):
        self.lines = []     # (name, value, unit)
        self.ratios = []    # (name, value, verdict)
        self.bounds = []    # (name, value, bound, aim)
        self.missed = []    # bounds missed: reported, not an error
        self.broken = []    # broken measurements and wrong results: the run fails

    def figure(self, name, value, unit):
        self.lines.append((name, value, unit))

    def ratio(self, name, value, bound=None, aim=None, note=None):
        if bound is None:
            text = note or "(reference)"
        else:
            text = verdict(value, bound, aim)
            self.bounds.append((name, value, bound, aim))
            if value > bound:
                self.missed.append(name)
        self.ratios.append((name, value, text))

    def print(self):
        if self.lines:
            print(f"{'figure':<40} {'value':>10}  unit")
            for name, value, unit in self.lines:
                print(f"{name:<40} {value:>10.1f}  {unit}")
            print()
        print(f"{'ratio':<40} {'value':>10}  bound")
        for name, value, verdict in self.ratios:
            print(f"{name:<40} {value:>10.2f}  {verdict}")


def summarize(runs, context, report):
    def per_unit(name):
        b = runs.get(name)
        if b is None:
            return None
        return b["cpu_time"] * TO_NS[b["time_unit"]] / b["per_iter"]

    def counter(name, key):
        b = runs.get(name)
        return None if b is None or key not in b else b[key]

    def churn(prefix, fl, k, n):
        if k == "mix":
            vs = [churn(prefix, fl, x, n) for x in KINDS]
            return None if None in vs else sum(vs) / len(vs)
        return per_unit(f"{prefix}_{k}/{fl}/{n}")

    all_flavours = FLAVOURS + tuple(FLOOR[f] for f in FLAVOURS)
    for n in SIZES:
        for fl in all_flavours:
            v = per_unit(f"startup/{fl}/{n}")
            if v is not None:
                report.figure(f"startup/{fl}/{n}", v, "ns/intf")
                report.figure(f"startup_heap/{fl}/{n}", counter(f"startup/{fl}/{n}", "heap_per_intf"), "B/intf")
        for fl in FLAVOURS:
            v = per_unit(f"teardown/{fl}/{n}")
            if v is not None:
                report.figure(f"teardown/{fl}/{n}", v, "ns/intf")
            for key, label in (("rss_per_intf", "startup_rss"), ("inputs_heap_per_intf", "inputs_heap")):
                c = counter(f"startup/{fl}/{n}", key)
                if c is not None:
                    report.figure(f"{label}/{fl}/{n}", c, "B/intf")
        for prefix in ("churn", "stress"):
            for fl in all_flavours:
                for k in KINDS:
                    name = f"{prefix}_{k}/{fl}/{n}"
                    v = per_unit(name)
                    if v is not None:
                        report.figure(name, v, "ns/change")
                        report.figure(f"{prefix}_{k}_allocs/{fl}/{n}", counter(name, "allocs_per_change"),
                                      "allocs/change")
        for fl in FLAVOURS:
            for prefix, kinds in (("hot", HOT_KINDS), ("batch", KINDS + ("recreate",))):
                for k in kinds:
                    v = per_unit(f"{prefix}_{k}/{fl}/{n}")
                    if v is not None:
                        report.figure(f"{prefix}_{k}/{fl}/{n}", v, "ns/change")
    for prefix in ("churn", "stress"):
        for n in SIZES:
            for fl in all_flavours:
                v = churn(prefix, fl, "mix", n)
                if v is not None:
                    report.figure(f"{prefix}_mix/{fl}/{n}", v, "ns/change")

    check = context.get("check")
    if check is None:
        report.broken.append("no check outcome in the results")
    elif check != "ok":
        report.broken.append(f"check: library and floor {check}")

    # The command's own figures (bench/LoadBench.cpp): per entry loaded or audited.
    def audit_step(n):
        vs = [per_unit(f"{part}/{n}") for part in TOOL_AUDIT_PARTS]
        return None if None in vs else sum(vs)

    for n in SIZES:
        for name in TOOL_LOADS + TOOL_AUDIT_PARTS + (TOOL_WALK, HAND_WALK):
            v = per_unit(f"{name}/{n}")
            if v is not None:
                report.figure(f"{name}/{n}", v, "ns/entry")
        v = audit_step(n)
        if v is not None:
            report.figure(f"audit_step/tool/{n}", v, "ns/entry")

    # The headline bounds hold for each kind of the realistic switch's churn
    # at every N; the equal mix of the three is shown beside them.
    for fl in FLAVOURS:
        for n in SIZES:
            for k in KINDS + ("mix",):
                c, f = churn("churn", fl, k, n), churn("churn", FLOOR[fl], k, n)
                if c and f:
                    if k == "mix":
                        report.ratio(f"floor mix/{fl}/{n} churn/floor", c / f, note="(the mix, reference)")
                    else:
                        report.ratio(f"floor {k}/{fl}/{n} churn/floor", c / f, KIND_BOUND, KIND_AIM)
    for fl in FLAVOURS:
        for n in SIZES:
            c, f = churn("stress", fl, "mix", n), churn("stress", FLOOR[fl], "mix", n)
            if c and f:
                report.ratio(f"stress mix/{fl}/{n} churn/floor", c / f, note="(stress, reference)")
    for fl in all_flavours:
        lo, hi = churn("churn", fl, "mix", SIZES[0]), churn("churn", fl, "mix", SIZES[-1])
        if lo and hi:
            report.ratio(f"flat mix/{fl} 100k/1k", hi / lo, FLAT_BOUND if fl in FLAVOURS else None)
    for fl in FLAVOURS:
        for n in SIZES:
            c, f = per_unit(f"startup/{fl}/{n}"), per_unit(f"startup/{FLOOR[fl]}/{n}")
            if c and f:
                report.ratio(f"startup/{fl}/{n} lib/floor", c / f, STARTUP_BOUND if n == SIZES[-1] else None)
        n = SIZES[-1]
        c, f = counter(f"startup/{fl}/{n}", "heap_per_intf"), counter(f"startup/{FLOOR[fl]}/{n}", "heap_per_intf")
        if c and f:
            report.ratio(f"heap/{fl}/{n} lib/floor", c / f, HEAP_BOUND, HEAP_AIM)
        elif c is None or f is None:
            report.broken.append(f"heap figures of {fl} at {n} missing")

    tool_series = [(name, lambda n, name=name: per_unit(f"{name}/{n}"), TOOL_BOUND) for name in TOOL_LOADS]
    tool_series += [(name, lambda n, name=name: per_unit(f"{name}/{n}"), None) for name in TOOL_AUDIT_PARTS]
    tool_series.append(("audit_step/tool", audit_step, TOOL_BOUND))
    tool_series.append((TOOL_WALK, lambda n: per_unit(f"{TOOL_WALK}/{n}"), None))
    tool_series.append((HAND_WALK, lambda n: per_unit(f"{HAND_WALK}/{n}"), None))
    for name, at, bound in tool_series:
        lo, hi = at(SIZES[0]), at(SIZES[-1])
        if lo and hi:
            report.ratio(f"flat {name} 100k/1k", hi / lo, bound)
        elif bound is not None:
            report.broken.append(f"{name} figures missing")
    # How the audit's bound compares with reading its input once.
    walk_hi, audit_lo = per_unit(f"{TOOL_WALK}/{SIZES[-1]}"), audit_step(SIZES[0])
    if walk_hi and audit_lo:
        report.ratio(f"{TOOL_WALK} 100k over audit_step 1k", walk_hi / audit_lo,
                     note=f"(reference: the audit's bound is {TOOL_BOUND:g})")
    expected = len(SIZES) * len(FLAVOURS) * len(KINDS)
    found = sum(1 for n in SIZES for fl in FLAVOURS for k in KINDS if per_unit(f"churn_{k}/{fl}/{n}") is not None)
    if found < expected:
        report.broken.append(f"{expected - found} churn figures missing")
    return churn, per_unit, counter


def instruction_ratios(instr, report):
    for fl in FLAVOURS:
        for n in SIZES:
            for k in KINDS:
                lib, floor = instr.get(f"churn_{k}/{fl}/{n}"), instr.get(f"churn_{k}/{FLOOR[fl]}/{n}")
                if lib is None or floor is None:
                    report.broken.append(f"instructions of churn_{k}/{fl}/{n} missing")
                    continue
                report.figure(f"instr churn_{k}/{fl}/{n}", lib, "instr/change")
                report.figure(f"instr churn_{k}/{FLOOR[fl]}/{n}", floor, "instr/change")
                report.ratio(f"instr {k}/{fl}/{n} lib/floor", lib / floor, INSTR_BOUND, INSTR_AIM)


def miss_bounds(misses, report):
    for fl in FLAVOURS:
        lib, floor = misses.get(f"churn_native/{fl}/{MISS_N}"), misses.get(f"churn_native/{FLOOR[fl]}/{MISS_N}")
        if lib is None or floor is None:
            report.broken.append(f"last-level misses of churn_native/{fl}/{MISS_N} missing")
            continue
        report.figure(f"LL misses churn_native/{fl}/{MISS_N}", lib, "lines/change")
        report.figure(f"LL misses churn_native/{FLOOR[fl]}/{MISS_N}", floor, "lines/change")
        report.ratio(f"LL misses native/{fl}/{MISS_N} (lines)", lib, MISS_BOUND, MISS_AIM)


def print_attribution(directory):
    """Where the lines of a native move at 100k are missed, per function."""
    for fl in FLAVOURS:
        rows = miss_attribution(directory, f"churn_native/{fl}/{MISS_N}")
        if not rows:
            continue
        print(f"\nlines missing the last level per native move, {fl}/{MISS_N}, by function (self):")
        for lines, function in rows:
            print(f"  {lines:5.2f}  {function[:110]}")


def check_words(check):
    """The check's outcome: a result, worded apart from the bounds."""
    if check == "ok":
        return "the same table and notifications"
    return check or "no outcome"


def readme_table(context, churn, per_unit, counter, instr, misses, report, elapsed, machine, plot=None):
    def ns(v):
        return "-" if v is None else f"{v:,.0f} ns"

    def ratio(a, b):
        return "-" if not a or not b else f"{a / b:.1f}"

    load = " ".join(f"{x:.1f}" for x in context.get("load_avg", []))
    out = [BEGIN, ""]
    model = f" of an {machine}" if machine else ""
    out.append(f"Made by `bench/run` on {context.get('num_cpus', '?')} cores{model} at "
               f"{context.get('mhz_per_cpu', '?')} MHz, load average {load}"
               + (f"; the run took {elapsed / 60:.1f} minutes" if elapsed else "") + ". "
               "Times move with the machine's load; the instruction counts do not.")
    out.append("")
    def mix_table(prefix, title):
        out.extend([title, "", "| N | single | floor | single / floor | set | floor | set / floor |",
                    "| ---: | ---: | ---: | ---: | ---: | ---: | ---: |"])
        for n in SIZES:
            row = [f"{n:,}"]
            for fl in FLAVOURS:
                c, f = churn(prefix, fl, "mix", n), churn(prefix, FLOOR[fl], "mix", n)
                row += [ns(c), ns(f), ratio(c, f)]
            out.append("| " + " | ".join(row) + " |")

    mix_table("churn", "Time per change on the realistic switch, an equal mix of the three kinds, each flavour "
                       "against the floor of its own semantics:")
    if plot:
        out.append("")
        out.append(f"![Time per change against N, library and floor]({plot})")
    out.append("")
    mix_table("stress", "The same on the overlapping switch (stress: ports hold private VLANs):")
    out.append("")
    out.append(f"Per kind, realistic switch (time per change, heap allocations per change; each kind's "
               f"ratio is bounded by {KIND_BOUND:g}):")
    out.append("")
    out.append("| kind, N | single | floor | single / floor | set | floor | set / floor |")
    out.append("| --- | ---: | ---: | ---: | ---: | ---: | ---: |")
    for k in KINDS:
        for n in SIZES:
            row = [f"{k}, {n:,}"]
            for fl in FLAVOURS:
                cells = []
                for name in (f"churn_{k}/{fl}/{n}", f"churn_{k}/{FLOOR[fl]}/{n}"):
                    v, a = per_unit(name), counter(name, "allocs_per_change")
                    cells.append("-" if v is None else f"{v:,.0f} ns, {a:.1f}")
                row += cells + [ratio(per_unit(f"churn_{k}/{fl}/{n}"), per_unit(f"churn_{k}/{FLOOR[fl]}/{n}"))]
            out.append("| " + " | ".join(row) + " |")
    if instr:
        out.append("")
        out.append(f"Instructions per change (callgrind, `bench/run --instructions`; bounded by {INSTR_BOUND:g}):")
        out.append("")
        out.append("| kind, N | single | floor | single / floor | set | floor | set / floor |")
        out.append("| --- | ---: | ---: | ---: | ---: | ---: | ---: |")
        for k in KINDS:
            for n in SIZES:
                row = [f"{k}, {n:,}"]
                for fl in FLAVOURS:
                    c, f = instr.get(f"churn_{k}/{fl}/{n}"), instr.get(f"churn_{k}/{FLOOR[fl]}/{n}")
                    row += ["-" if c is None else f"{c:,.0f}", "-" if f is None else f"{f:,.0f}", ratio(c, f)]
                out.append("| " + " | ".join(row) + " |")
    if misses:
        out.append("")
        out.append(f"Lines missing a 1 MB last-level cache per native move at {MISS_N:,} (callgrind "
                   f"`--cache-sim=yes --LL=1048576,16,64`; bounded by {MISS_BOUND:g} lines):")
        out.append("")
        out.append("| flavour | library | floor |")
        out.append("| --- | ---: | ---: |")
        for fl in FLAVOURS:
            c, f = misses.get(f"churn_native/{fl}/{MISS_N}"), misses.get(f"churn_native/{FLOOR[fl]}/{MISS_N}")
            out.append(f"| {fl} | " + ("-" if c is None else f"{c:.1f}") + " | "
                       + ("-" if f is None else f"{f:.1f}") + " |")
    out.append("")
    out.append("| per interface | 1,000 | 10,000 | 100,000 |")
    out.append("| --- | ---: | ---: | ---: |")
    for fl in FLAVOURS:
        cells = []
        for n in SIZES:
            c, f = per_unit(f"startup/{fl}/{n}"), per_unit(f"startup/{FLOOR[fl]}/{n}")
            cells.append("-" if c is None else f"{c:,.0f} / {f:,.0f} ns ({ratio(c, f)})")
        out.append(f"| start-up, {fl} / floor | " + " | ".join(cells) + " |")
    for fl in FLAVOURS:
        cells = []
        for n in SIZES:
            c = counter(f"startup/{fl}/{n}", "heap_per_intf")
            f = counter(f"startup/{FLOOR[fl]}/{n}", "heap_per_intf")
            cells.append("-" if c is None else f"{c:,.0f} / {f:,.0f} B ({ratio(c, f)})")
        out.append(f"| heap after start-up, {fl} / floor | " + " | ".join(cells) + " |")
    out.append("")
    out.append("The command (`bench/LoadBench.cpp`), time per entry; the last column is bounded by "
               f"{TOOL_BOUND:g} for loading and for the audit step:")
    out.append("")
    out.append("| per entry | 1,000 | 10,000 | 100,000 | 100k / 1k |")
    out.append("| --- | ---: | ---: | ---: | ---: |")
    def audit_step(n):
        vs = [per_unit(f"{part}/{n}") for part in TOOL_AUDIT_PARTS]
        return None if None in vs else sum(vs)
    rows = [("loading a configuration, per interface", lambda n: per_unit(f"load_config/tool/{n}")),
            ("loading changes, per change", lambda n: per_unit(f"load_changes/tool/{n}")),
            ("printing a state in text, per interface", lambda n: per_unit(f"print_text/tool/{n}")),
            ("printing a state in JSON, per interface", lambda n: per_unit(f"print_json/tool/{n}")),
            ("audit step (both audits and the conflict check), per port", audit_step),
            ("reference: one bare walk over the configuration", lambda n: per_unit(f"{TOOL_WALK}/{n}")),
            ("reference: a walk by hand, three random 128-byte records per entry",
             lambda n: per_unit(f"{HAND_WALK}/{n}"))]
    for title, at in rows:
        vs = [at(n) for n in SIZES]
        out.append(f"| {title} | " + " | ".join(ns(v) for v in vs) + f" | {ratio(vs[-1], vs[0])} |")
    out.append("")
    out.append("The bounds (every one stated; a missed bound is reported, it does not fail the run):")
    out.append("")
    out.append("| bound | value | verdict |")
    out.append("| --- | ---: | --- |")
    for name, value, bound, aim in report.bounds:
        out.append(f"| {name} | {value:.2f} | {verdict(value, bound, aim)} |")
    held = sum(1 for _, v, b, _ in report.bounds if v <= b)
    out.append("")
    out.append(f"{held} of {len(report.bounds)} bounds {HELD}, {len(report.bounds) - held} {MISSED}. "
               f"Check of library against floor: {check_words(context.get('check'))}.")
    out.append("")
    out.append(END)
    return "\n".join(out)


def replace_between(path, text):
    with open(path) as f:
        doc = f.read()
    if BEGIN in doc and END in doc:
        head, rest = doc.split(BEGIN, 1)
        _, tail = rest.split(END, 1)
        doc = head + text + tail
    else:
        raise SystemExit(f"{path}: no performance-table markers")
    with open(path, "w") as f:
        f.write(doc)


def main():
    ap = argparse.ArgumentParser()
    ap.add_argument("results", nargs="?")
    ap.add_argument("--instructions")
    ap.add_argument("--misses", help="callgrind dumps of the program's --misses, under cache simulation")
    ap.add_argument("--readme", action="append", default=[])
    ap.add_argument("--elapsed", type=float)
    ap.add_argument("--machine", help="the processor, as /proc/cpuinfo names it")
    ap.add_argument("--plot", help="a PNG of bench/plot.py that the tables show")
    args = ap.parse_args()
    report = Report()
    instr = load_instructions(args.instructions) if args.instructions else {}
    context = {}
    if args.results:
        context, runs = load(args.results)
        churn, per_unit, counter = summarize(runs, context, report)
    if instr:
        instruction_ratios(instr, report)
    elif args.instructions:
        report.broken.append(f"no instruction counts in {args.instructions}")
    misses = load_misses(args.misses) if args.misses else {}
    if args.misses:
        miss_bounds(misses, report)
    if args.results:
        loadavg = " ".join(f"{x:.2f}" for x in context.get("load_avg", []))
        print(f"machine: {context.get('num_cpus', '?')} CPUs at {context.get('mhz_per_cpu', '?')} MHz, "
              f"load average {loadavg}, check: {check_words(context.get('check'))}")
    report.print()
    if args.misses:
        print_attribution(args.misses)
    if args.elapsed:
        print(f"\nthe run took {args.elapsed:.0f} s")
    for path in args.readme:
        if args.results:
            plot = None
            if args.plot:
                plot = os.path.relpath(args.plot, os.path.dirname(os.path.abspath(path)))
            replace_between(path, readme_table(context, churn, per_unit, counter, instr, misses, report,
                                               args.elapsed, args.machine, plot))
    print()
    held = len(report.bounds) - len(report.missed)
    print(f"bounds: {held} of {len(report.bounds)} {HELD}, {len(report.missed)} {MISSED}"
          + (f": {', '.join(report.missed)}" if report.missed else ""))
    if report.broken:
        print(f"FAILED: {len(report.broken)} broken measurement(s) or wrong result(s): {', '.join(report.broken)}")
        return 1
    return 0


if __name__ == "__main__":
    sys.exit(main())
