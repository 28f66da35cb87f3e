#!/usr/bin/python3
"""bench/plot.py - draws time per change against N from the benchmark's JSON.

One line per flavour and per floor: the realistic switch's churn, an equal
mix of the three kinds, as bench/summary.py computes it. Both axes are
logarithmic, so that a constant ratio to the floor is a constant gap.

Usage:
  plot.py RESULTS.json OUT.png

Needs matplotlib (Debian python3-matplotlib, for the system's /usr/bin/python3).
"""
import os
import sys

sys.path.insert(0, os.path.dirname(os.path.abspath(__file__)))
import summary  # noqa: E402  (beside this file)


def main():
    if len(sys.argv) != 3:
        print(__doc__.strip(), file=sys.stderr)
        return 2
    results, out = sys.argv[1], sys.argv[2]
    try:
        import matplotlib
        matplotlib.use("Agg")
        import matplotlib.pyplot as plt
    except ImportError:
        print("plot.py: matplotlib is missing (Debian package python3-matplotlib)", file=sys.stderr)
        return 1
    context, runs = summary.load(results)
    churn, _, _ = summary.summarize(runs, context, summary.Report())

    fig, ax = plt.subplots(figsize=(6.4, 4.0), dpi=100)
    styles = {"single": "o-", "set": "s-", "floor_single": "o--", "floor_set": "s--"}
    labels = {"single": "IntfVlanId", "set": "IntfVlanIdSet",
              "floor_single": "floor (single)", "floor_set": "floor (set)"}
    for fl in summary.FLAVOURS + tuple(summary.FLOOR[f] for f in summary.FLAVOURS):
        points = [(n, churn("churn", fl, "mix", n)) for n in summary.SIZES]
        points = [(n, v) for n, v in points if v]
        if points:
            ax.plot([n for n, _ in points], [v for _, v in points], styles[fl], label=labels[fl])
    ax.set_xscale("log")
    ax.set_yscale("log")
    ax.set_xticks(summary.SIZES, [f"{n:,}" for n in summary.SIZES])
    # Plain numbers on the time axis: a reader compares values, not decades.
    lo, hi = ax.get_ylim()
    ticks = [t for t in (5, 10, 20, 50, 100, 200, 500, 1000, 2000, 5000, 10000) if lo <= t <= hi]
    ax.set_yticks(ticks, [f"{t:,}" for t in ticks])
    ax.minorticks_off()
    ax.set_xlabel("Ethernet interfaces (N)")
    ax.set_ylabel("time per change (ns, median CPU time)")
    ax.set_title("Churn on the realistic switch, equal mix of the three kinds")
    ax.grid(True, which="both", alpha=0.3)
    ax.legend()
    fig.tight_layout()
    fig.savefig(out)
    return 0


if __name__ == "__main__":
    sys.exit(main())
