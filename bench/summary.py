#!/usr/bin/env python3
"""bench/summary.py - turns the benchmark program's JSON into one line per
figure and the ratios with their bounds. Exits 1 when a ratio misses.

Every time is the median over the repetitions of CPU time per iteration,
divided by the iteration's per_iter counter (interfaces or changes). The
hot_* figures and their ratios are for reference: they show what a change
costs when its state is in cache, and carry no bound.
Usage: summary.py RESULTS.json
"""
import json
import sys

SIZES = (1000, 10000, 100000)
FLAVOURS = ("single", "set")
KINDS = ("native", "mode", "list")
HOT_KINDS = ("native", "mode")
FLAT_BOUND = 2.0    # churn at 100k over churn at 1k
FLOOR_BOUND = 4.0   # churn over the floor, same N, same run
FLOOR_AIM = 2.0

TO_NS = {"ns": 1.0, "us": 1e3, "ms": 1e6, "s": 1e9}

# The intfvlan command (bench/LoadBench.cpp): loading a file, and one audit of
# --verify (both roots' doVerify() and the command's conflict check), per
# entry. Each bounded figure stays within TOOL_BOUND from 1k to 100k.
TOOL_LOADS = ("load_config/tool", "load_changes/tool")
TOOL_AUDIT_PARTS = ("audit/single", "audit/set", "conflicts/tool")
TOOL_BOUND = 2.0


def load(path):
    with open(path) as f:
        data = json.load(f)
    medians = {}
    for b in data["benchmarks"]:
        if b.get("run_type") == "aggregate" and b.get("aggregate_name") == "median":
            medians[b["run_name"]] = b
    return data.get("context", {}), medians


def main(path):
    context, runs = load(path)
    lines = []   # (name, value, unit, note)
    misses = []

    def per_unit(name):
        b = runs.get(name)
        if b is None:
            return None
        return b["cpu_time"] * TO_NS[b["time_unit"]] / b["per_iter"]

    def figure(name, value, unit, note=""):
        lines.append((name, value, unit, note))

    for n in SIZES:
        for fl in FLAVOURS:
            for what in ("startup", "teardown"):
                v = per_unit(f"{what}/{fl}/{n}")
                if v is not None:
                    figure(f"{what}/{fl}/{n}", v, "ns/intf")
            b = runs.get(f"startup/{fl}/{n}")
            if b is not None:
                figure(f"startup_rss/{fl}/{n}", b["rss_per_intf"], "B/intf")
                figure(f"startup_heap/{fl}/{n}", b["heap_per_intf"], "B/intf")
                figure(f"inputs_heap/{fl}/{n}", b["inputs_heap_per_intf"], "B/intf")
        for fl in FLAVOURS:
            for prefix in ("churn", "hot", "batch"):
                kinds = {"churn": KINDS, "hot": HOT_KINDS, "batch": KINDS + ("recreate",)}[prefix]
                for k in kinds:
                    v = per_unit(f"{prefix}_{k}/{fl}/{n}")
                    if v is not None:
                        figure(f"{prefix}_{k}/{fl}/{n}", v, "ns/change")
        for k in KINDS + tuple(f"hot_{h}" for h in HOT_KINDS):
            v = per_unit(f"floor_{k}/floor/{n}")
            if v is not None:
                figure(f"floor_{k}/{n}", v, "ns/change")
        b = runs.get(f"floor_native/floor/{n}")
        if b is not None:
            figure(f"floor_heap/{n}", b["heap_per_intf"], "B/intf")

    def audit_step(n):
        vs = [per_unit(f"{part}/{n}") for part in TOOL_AUDIT_PARTS]
        return None if None in vs else sum(vs)

    for n in SIZES:
        for name in TOOL_LOADS + TOOL_AUDIT_PARTS:
            v = per_unit(f"{name}/{n}")
            if v is not None:
                figure(f"{name}/{n}", v, "ns/entry")
        v = audit_step(n)
        if v is not None:
            figure(f"audit_step/tool/{n}", v, "ns/entry")

    # A mix is one change of each kind: the mean of the three.
    def churn(fl, k, n):
        if k == "mix":
            vs = [churn(fl, x, n) for x in KINDS]
            return None if None in vs else sum(vs) / len(vs)
        return per_unit(f"floor_{k}/floor/{n}" if fl == "floor" else f"churn_{k}/{fl}/{n}")

    # The bounds hold for a flavour's churn: time per change over an equal
    # mix of the three kinds. Each kind's own ratio is shown beside it.
    for n in SIZES:
        for fl in FLAVOURS + ("floor",):
            v = churn(fl, "mix", n)
            if v is not None:
                figure(f"churn_mix/{fl}/{n}", v, "ns/change")

    ratios = []
    for fl in FLAVOURS:
        for k in KINDS + ("mix",):
            lo, hi = churn(fl, k, SIZES[0]), churn(fl, k, SIZES[-1])
            if lo and hi:
                ratios.append((f"flat {k}/{fl} 100k/1k", hi / lo, FLAT_BOUND if k == "mix" else None,
                               None if k == "mix" else FLAT_BOUND))
    for k in KINDS + ("mix",):
        lo, hi = churn("floor", k, SIZES[0]), churn("floor", k, SIZES[-1])
        if lo and hi:
            ratios.append((f"flat {k}/floor 100k/1k", hi / lo, None, None))
    for fl in FLAVOURS + ("floor",):
        for k in HOT_KINDS:
            name = (lambda n: f"floor_hot_{k}/floor/{n}") if fl == "floor" else (lambda n: f"hot_{k}/{fl}/{n}")
            lo, hi = per_unit(name(SIZES[0])), per_unit(name(SIZES[-1]))
            if lo and hi:
                ratios.append((f"flat hot_{k}/{fl} 100k/1k", hi / lo, None, None))
    for fl in FLAVOURS:
        for n in SIZES:
            for k in KINDS + ("mix",):
                c, f = churn(fl, k, n), churn("floor", k, n)
                if c and f:
                    ratios.append((f"floor {k}/{fl}/{n} churn/floor", c / f,
                                   FLOOR_BOUND if k == "mix" else None, FLOOR_AIM if k == "mix" else FLOOR_BOUND))

    tool_series = [(name, lambda n, name=name: per_unit(f"{name}/{n}"), TOOL_BOUND) for name in TOOL_LOADS]
    tool_series += [(name, lambda n, name=name: per_unit(f"{name}/{n}"), None) for name in TOOL_AUDIT_PARTS]
    tool_series.append(("audit_step/tool", audit_step, TOOL_BOUND))
    for name, at, bound in tool_series:
        lo, hi = at(SIZES[0]), at(SIZES[-1])
        if lo and hi:
            ratios.append((f"flat {name} 100k/1k", hi / lo, bound, None))
        elif bound is not None:
            misses.append(f"{name} figures missing")

    print(f"machine: {context.get('num_cpus', '?')} CPUs at {context.get('mhz_per_cpu', '?')} MHz, "
          f"load average {' '.join(f'{x:.2f}' for x in context.get('load_avg', []))}, "
          f"{context.get('library_build_type', '?')} benchmark library")
    print(f"{'figure':<36} {'value':>10}  unit")
    for name, value, unit, note in lines:
        print(f"{name:<36} {value:>10.1f}  {unit}{note}")
    print()
    print(f"{'ratio':<36} {'value':>10}  bound")
    for name, value, bound, aim in ratios:
        if bound is None:
            # For a single kind `aim` carries the flavour's bound, for scale.
            verdict = "(one kind)" if aim else "(reference)"
            if aim and value > aim:
                verdict += f" above {aim:g}"
        elif value <= bound:
            verdict = f"<= {bound:g} ok" + (f", aim {aim:g} {'met' if value <= aim else 'not met'}" if aim else "")
        else:
            verdict = f"<= {bound:g} MISS"
            misses.append(name)
        print(f"{name:<36} {value:>10.2f}  {verdict}")
    expected = len(SIZES) * len(FLAVOURS) * len(KINDS)
    found = sum(1 for n in SIZES for fl in FLAVOURS for k in KINDS if per_unit(f"churn_{k}/{fl}/{n}") is not None)
    if found < expected:
        misses.append(f"{expected - found} churn figures missing")
    print()
    if misses:
        print(f"FAILED: {len(misses)} figure(s) miss their bounds: {', '.join(misses)}")
        return 1
    print("OK: every figure within its bound")
    return 0


if __name__ == "__main__":
    sys.exit(main(sys.argv[1]))
