#!/usr/bin/env python3
"""bench/serve_summary.py - the service's figures (intfvlan_serve_bench's
"name value unit" lines) with their ratios against the bars, and with
--readme the block of docs/performance.md between its markers rewritten.

  bench/serve_summary.py figures.txt [--readme docs/performance.md]

Exits 1 when a ratio misses its bar, after printing everything.
"""
import re
import sys

BEGIN = "<!-- serve figures: made by bench/run --readme; do not edit by hand -->"
END = "<!-- end of the serve figures -->"


def main():
    args = sys.argv[1:]
    readme = None
    if "--readme" in args:
        at = args.index("--readme")
        readme = args[at + 1]
        del args[at:at + 2]
    figures = {}
    for line in open(args[0]):
        name, value, unit = line.split()
        figures[name] = float(value)
    rows = []
    failed = False
    for n in (1000, 10000):
        redis = figures[f"redis_hset_per_s_{n}"]
        serve = figures[f"serve_changes_per_s_{n}"]
        ratio = serve / redis
        ok = ratio >= 1 / 3
        failed |= not ok
        rows.append(f"| {n:,} | {serve:,.0f} | {redis:,.0f} | {ratio:.2f} ({'meets' if ok else 'misses'} the bar of 0.33; aim 0.5) "
                    f"| {figures[f'serve_latency_median_us_{n}'] / 1000:.1f} ms | {figures[f'serve_latency_p99_us_{n}'] / 1000:.1f} ms |")
    startup = figures["serve_startup_us_per_key_100000"]
    bare = figures["bare_scan_hgetall_us_per_key_100000"]
    start_ok = startup / bare <= 2
    failed |= not start_ok
    text = [
        "Sustained changes per second, one client writing `HSET`s back to back, until the state"
        " transaction that holds the last one commits, beside the same client's own `HSET` round trips"
        " (the limit); latency of one change alone, from its `HSET` to its committed transaction:",
        "",
        "| interfaces | service changes/s | Redis HSET/s | ratio | latency median | latency p99 |",
        "| --- | --- | --- | --- | --- | --- |",
        *rows,
        "",
        f"Start-up over 100,000 interfaces' keys: {startup:.1f} µs per key, beside {bare:.2f} µs for one bare"
        f" `SCAN` + `HGETALL` pass: {startup / bare:.1f}× ({'within' if start_ok else 'beyond'} the bar of 2×).",
        "",
        f"Memory of the service at 100,000 interfaces: {figures['serve_rss_bytes_per_intf_100000']:,.0f} bytes per"
        f" interface (resident), beside {figures['run_peak_bytes_per_intf_100000']:,.0f} for `intfvlan run` over"
        " the same switch (peak).",
    ]
    print("\n".join(text))
    if readme:
        doc = open(readme, encoding="utf-8").read()
        block = BEGIN + "\n\n" + "\n".join(text) + "\n\n" + END
        if BEGIN in doc:
            doc = re.sub(re.escape(BEGIN) + ".*?" + re.escape(END), lambda _: block, doc, flags=re.S)
        else:
            doc = doc.rstrip("\n") + "\n\n## The service\n\n" + block + "\n"
        open(readme, "w", encoding="utf-8").write(doc)
    return 1 if failed else 0


if __name__ == "__main__":
    sys.exit(main())
